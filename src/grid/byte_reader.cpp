/*
 * Serves bytes from a private buffer that is refilled from the stream buffer whenever next_
 * reaches end_. A failed refill drops in_, so the end of the stream is final and later calls
 * return at once.
 */
#include "byte_reader.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>

namespace vormel {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

}  // namespace

byte_reader::byte_reader(std::istream& in) : in_(in.rdbuf()) {}

bool byte_reader::fill() {
    if (in_ == nullptr) return false;
    if (buffer_.empty()) buffer_.resize(buffer_size);
    const std::streamsize got = in_->sgetn(reinterpret_cast<char*>(buffer_.data()),
                                           static_cast<std::streamsize>(buffer_.size()));
    if (got <= 0) {
        in_ = nullptr;  // a stream buffer may deliver again after its end: ours does not
        return false;
    }
    next_ = buffer_.data();
    end_ = next_ + got;
    return true;
}

// A request may span refills: with 10 bytes left and n = 100, the first pass copies 10 and the
// next asks fill() for more.
std::size_t byte_reader::read(unsigned char* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n && (next_ < end_ || fill())) {
        const std::size_t take = std::min(n - done, static_cast<std::size_t>(end_ - next_));
        std::memcpy(to + done, next_, take);
        next_ += take;
        done += take;
    }
    return done;
}

}  // namespace vormel
