#ifndef VORMEL_TESTS_BMP_REFERENCE_H
#define VORMEL_TESTS_BMP_REFERENCE_H

// The BMP file layout byte after byte, straight from the format, one byte at
// a time: the referee for the buffered writers; and a stream buffer that
// tells whether a writer flushed or sought.

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>
#include <vector>

namespace vormeltest {

using Bytes = std::vector<unsigned char>;

// A palette picture as the format sees it: per palette entry its blue, green
// and red, and the palette index of pixel x + y*width, row 0 at the bottom.
// Of each value its low byte is written.
struct bmp_layout {
    long long width, height;
    std::vector<long long> blue, green, red;
    std::vector<long long> pixels;
};

inline Bytes reference_bmp(const bmp_layout& bm) {
    Bytes b;
    auto put = [&b](long long v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const long long colors = static_cast<long long>(bm.blue.size());
    const long long s = (bm.width - 1) / 4 * 4 + 4;
    const long long offset = 54 + 4 * colors;
    b.push_back('B');
    b.push_back('M');
    put(offset + s * bm.height, 4);
    put(0, 2);
    put(0, 2);
    put(offset, 4);
    put(40, 4);
    put(bm.width, 4);
    put(bm.height, 4);
    put(1, 2);
    put(8, 2);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(colors & 0xFF, 4);
    put(0, 4);
    for (std::size_t i = 0; i < bm.blue.size(); ++i) {
        put(bm.blue[i], 1);
        put(bm.green[i], 1);
        put(bm.red[i], 1);
        put(0, 1);
    }
    for (long long y = 0; y < bm.height; ++y)
        for (long long x = 0; x < s; ++x) put(x < bm.width ? bm.pixels[x + y * bm.width] : 0, 1);
    return b;
}

// A stream buffer that keeps what it receives and counts flushes and seeks.
class RecordingBuf : public std::streambuf {
public:
    std::string text;
    int syncs = 0;
    int seeks = 0;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        ++syncs;
        return 0;
    }
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        ++seeks;
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override {
        ++seeks;
        return pos_type(off_type(-1));
    }
};

}  // namespace vormeltest

#endif
