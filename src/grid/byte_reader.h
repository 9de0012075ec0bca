#ifndef VORMEL_BYTE_READER_H
#define VORMEL_BYTE_READER_H

#include <cstddef>
#include <iosfwd>
#include <vector>

namespace vormel {

// The bytes of a stream taken through a buffer of its own, so that a decoder
// can take them one at a time with an inline test whatever the stream's own
// buffering, and never an exception from the stream's exception mask.
class byte_reader {
public:
    // Reads from in's stream buffer (none: an empty stream) from where it stands.
    explicit byte_reader(std::istream& in);
    byte_reader(const byte_reader&) = delete;
    byte_reader& operator=(const byte_reader&) = delete;

    // The next byte (0..255), taken; -1 at the end of the stream.
    int get() { return next_ < end_ || fill() ? *next_++ : -1; }
    // The next byte, left in place; -1 at the end of the stream.
    int peek() { return next_ < end_ || fill() ? *next_ : -1; }
    // Takes up to n bytes into `to`; returns how many, fewer than n only at the end.
    std::size_t read(unsigned char* to, std::size_t n);

private:
    // Refills the buffer; false at the end of the stream.
    bool fill();

    std::streambuf* in_;
    std::vector<unsigned char> buffer_;
    const unsigned char* next_ = nullptr;
    const unsigned char* end_ = nullptr;
};

}  // namespace vormel

#endif
