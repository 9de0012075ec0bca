#ifndef VORMEL_FILE_BUFFERS_H
#define VORMEL_FILE_BUFFERS_H

#include <streambuf>
#include <string>
#include <system_error>

// Stream buffers on a file descriptor that keep the system's reason for the
// first failure, which the streams of the library do not tell. The front end
// reads its inputs and writes its files and the console through them.

namespace vormel {

// Reads a file from its first byte. The first bytes are read at opening, so
// that a file that cannot be opened or read at all is known before any reader
// starts on it; a later failure ends the input there, as an end of file.
class input_buffer : public std::streambuf {
public:
    explicit input_buffer(const std::string& name);
    input_buffer(const input_buffer&) = delete;
    input_buffer& operator=(const input_buffer&) = delete;
    ~input_buffer() override;

    // Why the file could not be opened or its first bytes read; empty when
    // they could.
    std::error_code error() const { return error_; }
    // The first bytes, before anything is read (fewer only at the end of the file).
    const unsigned char* first() const { return reinterpret_cast<const unsigned char*>(eback()); }
    std::size_t available() const { return static_cast<std::size_t>(egptr() - gptr()); }

protected:
    int_type underflow() override;

private:
    bool fill();

    int fd_ = -1;
    std::error_code error_;
    char buffer_[1 << 16];
};

// Writes to a file descriptor it does not own, in blocks. After the first
// failed write everything is dropped and the stream sees a failure.
class output_buffer : public std::streambuf {
public:
    explicit output_buffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;
    ~output_buffer() override { sync(); }

    // Why a write failed; empty while none has.
    std::error_code error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;
    // A block larger than the buffer goes to the file as it is, not copied
    // through the buffer: the parts of a large text are such blocks.
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    bool drain();
    bool write_all(const char* from, const char* to);

    int fd_;
    std::error_code error_;
    char buffer_[1 << 16];
};

}  // namespace vormel

#endif
