// Stream buffers on file descriptors.

#include "file_buffers.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vormel {

namespace {

// Moves bytes between 64 KiB buffers and file descriptors with raw system calls, repeating a call
// that a signal interrupts. The input side reads at construction, then refills through underflow
// and fill; the output side sends its blocks through drain to write_all, whose first error stops
// later writes. last_error copies errno, so it must run before another call can change it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Enough for every signature a file is told by.
constexpr std::size_t signature_bytes = 16;

}  // namespace

input_buffer::input_buffer(const std::string& name) {
    setg(buffer_, buffer_, buffer_);
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = last_error();
        return;
    }
    // A pipe may deliver the first bytes a few at a time.
    std::size_t got = 0;
    // Counts to 16, yet asks for all the free space: chunks of 6 and 20 bytes give 26.
    while (got < signature_bytes) {
        const ssize_t n = ::read(fd_, buffer_ + got, sizeof buffer_ - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = last_error();
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    setg(buffer_, buffer_, buffer_ + got);
}

input_buffer::~input_buffer() {
    if (fd_ >= 0) ::close(fd_);
}

bool input_buffer::fill() {
    // After an opening error the bytes already got are served, then the input ends.
    if (fd_ < 0 || error_) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        setg(buffer_, buffer_, buffer_ + n);
        return true;
    }
}

input_buffer::int_type input_buffer::underflow() {
    if (gptr() == egptr() && !fill()) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

bool output_buffer::write_all(const char* next, const char* end) {
    while (!error_ && next < end) {
        const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(end - next));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as an error, or the loop could spin forever.
        if (n > 0)
            next += n;
        else
            error_ = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
    }
    return !error_;
}

bool output_buffer::drain() {
    write_all(pbase(), pptr());
    setp(buffer_, buffer_ + sizeof buffer_);
    return !error_;
}

std::streamsize output_buffer::xsputn(const char* s, std::streamsize n) {
    if (n < static_cast<std::streamsize>(sizeof buffer_)) return std::streambuf::xsputn(s, n);
    // Buffered bytes go out first, so the order holds.
    if (!drain() || !write_all(s, s + n)) return 0;
    return n;
}

output_buffer::int_type output_buffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    // An eof argument only asks for a flush; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int output_buffer::sync() { return drain() ? 0 : -1; }

}  // namespace vormel
