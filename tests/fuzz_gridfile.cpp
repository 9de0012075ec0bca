// Fuzz target of the picture and array decoders, one build per kind of file
// (VORMEL_FUZZ_KIND is netpbm, png, npy, tiff or jpeg).
//
// Each input is read as a file of that kind. The target calls abort() unless:
//  - the read prints nothing and succeeds, or prints exactly one two-line
//    report of the decoder's form and fails;
//  - a success gives a set of well-formed cubes: embedding number 2 (or the
//    array's number of axes, or 3 for a TIFF stack), one layer of open cells,
//    rows strictly increasing, every cube inside the picture's or array's box;
//  - the same bytes delivered by a stream a few bytes at a time read the same;
//  - for PNG, the same input with every chunk CRC made right reads as well
//    (so that the fuzzer gets past the CRCs into the chunks themselves);
//  - read as a grid of values, the same holds: a report or a grid of the
//    header's sizes with one value per element, the same when it trickles,
//    and a grid that reads as a set reads as values (a value reader refuses
//    more, never less, than the set reader, but for its own size checks);
//  - a small grid of values has the pairs of the whole reduction in both
//    constructions, as the referee of tests/persistence_reference.h gives them.
//
// Built with libFuzzer as fuzz_<kind> (scripts/fuzz), and with the replay main
// as fuzz_replay_<kind>, which the test suite runs over tests/fuzz_corpus_<kind>
// and tests/fuzz_findings_<kind>.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cellset.h"
#include "fuzz_support.h"
#include "grid_file.h"
#include "grid_reading.h"
#include "persistence_reference.h"

namespace {

constexpr vormel::grid_file::kind fuzzed = vormel::grid_file::kind::VORMEL_FUZZ_KIND;

// Inputs above this size only slow the fuzzer down.
constexpr std::size_t max_input = 256 * 1024;

using fuzzing::fail;
using fuzzing::require;

// A stream buffer that hands out its bytes a few at a time, as a pipe might.
class trickle : public std::streambuf {
public:
    explicit trickle(const std::string& bytes) : bytes_(bytes) {}

protected:
    int_type underflow() override {
        if (at_ >= bytes_.size()) return traits_type::eof();
        const std::size_t n = std::min<std::size_t>(1 + at_ % 7, bytes_.size() - at_);
        char* p = const_cast<char*>(bytes_.data()) + at_;
        setg(p, p, p + n);
        at_ += n;
        return traits_type::to_int_type(*p);
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

using reading = caught_read<vormel::cellset>;

reading read_from(std::streambuf* buffer) {
    std::istream in(buffer);
    return read_cubes(in, fuzzed);
}

bool is_sentence(const std::string& s) {
    if (s.empty() || s[0] < 'A' || s[0] > 'Z' || s.back() == '.' || s.back() == ' ') return false;
    for (char c : s)
        if (c < ' ' || c > '~') return false;
    return true;
}

// " -!- Error in the <kind>.\n -!- <sentence>.\n", the kind one of this decoder's.
bool is_report(const std::string& printed) {
    const char* kinds[] = {"PBM picture", "PGM picture"};
    if (fuzzed == vormel::grid_file::kind::png) kinds[0] = kinds[1] = "PNG picture";
    if (fuzzed == vormel::grid_file::kind::npy) kinds[0] = kinds[1] = "NumPy array";
    if (fuzzed == vormel::grid_file::kind::tiff) kinds[0] = kinds[1] = "TIFF picture";
    if (fuzzed == vormel::grid_file::kind::jpeg) kinds[0] = kinds[1] = "JPEG picture";
    for (const char* k : kinds) {
        const std::string first = std::string(" -!- Error in the ") + k + ".\n -!- ";
        if (printed.compare(0, first.size(), first) != 0) continue;
        const std::string rest = printed.substr(first.size());
        if (rest.size() < 2 || rest.compare(rest.size() - 2, 2, ".\n") != 0) return false;
        return is_sentence(rest.substr(0, rest.size() - 2));
    }
    return false;
}

// The sizes of the box of the picture or array, found by a parse of the
// header of its own; empty when it finds none.
std::vector<std::uint64_t> netpbm_box(const std::string& s) {
    std::vector<std::uint64_t> box;
    std::size_t at = 2;
    while (box.size() < 2 && at < s.size()) {
        const char c = s[at];
        if (c == '#') {
            while (at < s.size() && s[at] != '\n' && s[at] != '\r') ++at;
        } else if (c >= '0' && c <= '9') {
            std::uint64_t v = 0;
            for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
                v = std::min<std::uint64_t>(v * 10 + (s[at] - '0'), 1ull << 40);
            box.push_back(v);
        } else {
            ++at;
        }
    }
    return box;
}

std::uint32_t be32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::vector<std::uint64_t> png_box(const std::string& s) {
    if (s.size() < 24 || s.compare(12, 4, "IHDR") != 0) return {};
    return {be32_at(s, 16), be32_at(s, 20)};
}

// The last "shape" key of the header and its tuple of integers.
std::vector<std::uint64_t> npy_box(const std::string& s) {
    if (s.size() < 10) return {};
    const bool v1 = s[6] == 1;
    const std::size_t start = v1 ? 10 : 12;
    if (s.size() < start) return {};
    std::uint64_t length = static_cast<unsigned char>(s[8]) | static_cast<unsigned char>(s[9]) << 8;
    if (!v1)
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[10])) << 16 |
                  static_cast<std::uint64_t>(static_cast<unsigned char>(s[11])) << 24;
    const std::string header = s.substr(start, length);
    std::size_t key = std::string::npos;
    for (const char* quoted : {"'shape'", "\"shape\""}) {
        const std::size_t k = header.rfind(quoted);
        if (k != std::string::npos && (key == std::string::npos || k > key)) key = k;
    }
    if (key == std::string::npos) return {};
    std::size_t at = header.find('(', key);
    const std::size_t end = header.find(')', at);
    if (at == std::string::npos || end == std::string::npos) return {};
    std::vector<std::uint64_t> box;
    while (++at < end) {
        const char c = header[at];
        if (c < '0' || c > '9') continue;
        std::uint64_t v = 0;
        for (; header[at] >= '0' && header[at] <= '9'; ++at)
            v = std::min<std::uint64_t>(v * 10 + (header[at] - '0'), 1ull << 40);
        box.push_back(v);
        --at;
    }
    return box;
}

// The width and height of the first frame header (SOFn) met by a walk over
// the markers; empty when the walk finds none.
std::vector<std::uint64_t> jpeg_box(const std::string& s) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    std::size_t at = 2;
    while (at + 4 <= s.size()) {
        if (byte(at) != 0xFF) return {};
        const unsigned marker = byte(at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= s.size())
            return {static_cast<std::uint64_t>(byte(at + 7) << 8 | byte(at + 8)),
                    static_cast<std::uint64_t>(byte(at + 5) << 8 | byte(at + 6))};
        if (marker == 0xDA || length < 2) return {};
        at += 2 + length;
    }
    return {};
}

// The width and height of the first directory of a classic TIFF file, and
// the number of directories when more than one; empty when a walk of its
// own finds none.
std::vector<std::uint64_t> tiff_box(const std::string& s) {
    if (s.size() < 8 || s[2] + s[3] != 42) return {};
    const bool little = s[0] == 'I';
    const auto number = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t{static_cast<unsigned char>(s[at + i])}
                 << (8 * (little ? i : bytes - 1 - i));
        return v;
    };
    std::uint64_t width = 0, height = 0, pages = 0;
    std::vector<std::uint64_t> seen;
    for (std::uint64_t ifd = number(4, 4); ifd != 0; ++pages) {
        if (ifd + 2 > s.size() || std::find(seen.begin(), seen.end(), ifd) != seen.end())
            return {};
        seen.push_back(ifd);
        const std::uint64_t entries = number(ifd, 2);
        if (ifd + 2 + 12 * entries + 4 > s.size()) return {};
        for (std::uint64_t e = 0; e < entries && pages == 0; ++e) {
            const std::size_t at = ifd + 2 + 12 * e;
            const std::uint64_t tag = number(at, 2), type = number(at + 2, 2);
            if ((tag != 256 && tag != 257) || number(at + 4, 4) != 1) continue;
            if (type != 3 && type != 4) continue;
            std::uint64_t& size = tag == 256 ? width : height;
            if (size == 0) size = number(at + 8, type == 3 ? 2 : 4);
        }
        ifd = number(ifd + 2 + 12 * entries, 4);
    }
    if (width == 0 || height == 0) return {};
    if (pages > 1) return {width, height, pages};
    return {width, height};
}

std::vector<std::uint64_t> box_of(const std::string& s) {
    switch (fuzzed) {
    case vormel::grid_file::kind::netpbm: return netpbm_box(s);
    case vormel::grid_file::kind::png: return png_box(s);
    case vormel::grid_file::kind::tiff: return tiff_box(s);
    case vormel::grid_file::kind::jpeg: return jpeg_box(s);
    default: return npy_box(s);
    }
}

// A set read: one layer of open cells in increasing order, inside the box.
void check_cubes(const reading& r, const std::string& bytes) {
    const vormel::cellset& x = r.made;
    std::vector<std::uint64_t> box = box_of(bytes);
    const int n = x.embedding;
    // A key written with escapes is beyond the simple search for the shape:
    // the box is then only the range of the coordinates.
    if (box.empty() && fuzzed == vormel::grid_file::kind::npy &&
        bytes.find('\\') != std::string::npos)
        box.assign(static_cast<std::size_t>(n), std::uint64_t{1} << 31);
    // So is a TIFF or JPEG file whose headers the walks above do not follow
    // (a BigTIFF, a marker segment they take otherwise than libjpeg).
    const bool walked = fuzzed == vormel::grid_file::kind::tiff ||
                        fuzzed == vormel::grid_file::kind::jpeg;
    if (box.empty() && walked) box.assign(static_cast<std::size_t>(n), std::uint64_t{1} << 31);
    require(!box.empty(), "a file was read whose sizes its header does not give", bytes);
    const bool axes_of_file = fuzzed == vormel::grid_file::kind::npy ||
                              fuzzed == vormel::grid_file::kind::tiff;
    require(n == static_cast<int>(axes_of_file ? box.size() : 2),
            "the embedding number is not the number of axes", bytes);
    require(x.top() == n, "the set has the wrong layers");
    for (int d = 0; d < n; ++d) require(x.at(d).empty(), "a cube file holds lower cells");
    const std::vector<vormel::key> top = x.rows(n);
    require(top.size() % n == 0, "the top layer holds a partial row");
    for (std::size_t j = 0; j < top.size(); j += n) {
        for (int a = 0; a < n; ++a) {
            const vormel::key k = top[j + a];
            const int c = vormel::cellset::coordinate_of(k);
            require(vormel::cellset::is_open(k) && c >= 0 && static_cast<std::uint64_t>(c) < box[a],
                    "a cube lies outside the box", bytes);
        }
        bool increasing = j == 0;
        for (int a = 0; a < n && !increasing; ++a) {
            if (top[j - n + a] != top[j + a]) {
                require(top[j - n + a] < top[j + a], "the cubes are out of order", bytes);
                increasing = true;
            }
        }
        require(increasing, "a cube is repeated", bytes);
    }
}

void check_values(const std::string& bytes, bool read_as_set);

void check(const std::string& bytes) {
    std::stringbuf whole(bytes);
    const reading r = read_from(&whole);
    check_values(bytes, r.ok);
    if (r.ok) {
        require(r.printed.empty(), "a successful read printed something", r.printed);
        check_cubes(r, bytes);
    } else {
        require(is_report(r.printed), "a failed read printed no proper report", r.printed);
    }
    trickle slow(bytes);
    const reading again = read_from(&slow);
    require(again.ok == r.ok && again.printed == r.printed,
            "a stream that trickles reads differently", r.printed + "\n--\n" + again.printed);
    if (r.ok)
        require(again.made.top() == r.made.top() && again.made == r.made,
                "a stream that trickles gives other cubes");
}

using value_reading = caught_read<vormel::value_grid>;

value_reading values_from(std::streambuf* buffer) {
    std::istream in(buffer);
    return read_caught<vormel::value_grid>(
        [&] { return vormel::grid_file::read_values(in, fuzzed); });
}

// The same bits, NaN included.
bool same_values(const vormel::value_grid& a, const vormel::value_grid& b) {
    return a.shape == b.shape && a.absent == b.absent && a.format == b.format &&
           a.values.size() == b.values.size() &&
           (a.values.empty() ||
            std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

// Grids whose whole reduction the referee does at once.
bool small_enough(const vormel::value_grid& g) {
    std::uint64_t cells = 1;
    for (std::uint32_t s : g.shape) cells *= 2 * std::uint64_t{s} + 1;
    return !g.shape.empty() && g.shape.size() <= 6 && cells <= 1500;
}

void check_values(const std::string& bytes, bool read_as_set) {
    std::stringbuf whole(bytes);
    const value_reading r = values_from(&whole);
    if (!r.ok) {
        require(is_report(r.printed), "a failed read of values printed no proper report",
                r.printed);
        require(!read_as_set || r.printed.find("cells") != std::string::npos,
                "a file read as a set is refused as values", r.printed);
    } else {
        require(r.printed.empty(), "a successful read of values printed something", r.printed);
        const std::vector<std::uint64_t> box = box_of(bytes);
        require(box.empty() || r.made.shape == std::vector<std::uint32_t>(box.begin(), box.end()),
                "the grid of values is not of the header's sizes", bytes);
        require(r.made.values.size() == r.made.elements(), "a grid of values lacks values", bytes);
        require(r.made.absent.empty() || r.made.absent.size() == r.made.values.size(),
                "a grid of values has absent flags of the wrong count", bytes);
    }
    trickle slow(bytes);
    const value_reading again = values_from(&slow);
    require(again.ok == r.ok && again.printed == r.printed,
            "a stream that trickles reads other values", r.printed + "\n--\n" + again.printed);
    if (!r.ok) return;
    require(same_values(r.made, again.made), "a stream that trickles gives other values");
    if (!small_enough(r.made)) return;
    for (const vormel::construction how :
         {vormel::construction::top_cells, vormel::construction::points}) {
        const vormel::result<vormel::diagram> made = vormel::persistence_of(r.made, how, 2);
        require(static_cast<bool>(made), "a small grid's persistence is refused");
        require(reference::pairs_of(*made) == reference::persistence(r.made, how, 2),
                "the pairs are not those of the whole reduction", bytes);
    }
}

// The input with the CRC of every whole chunk recomputed.
std::string with_right_crcs(std::string s) {
    std::size_t at = 8;
    while (at + 12 <= s.size()) {
        const std::uint64_t length = be32_at(s, at);
        if (length > s.size() - at - 12) break;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(s.data() + at + 4),
                                static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) s[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    if (fuzzed == vormel::grid_file::kind::png) {
        const std::string fixed = with_right_crcs(bytes);
        if (fixed != bytes) check(fixed);
    }
    return 0;
}

#ifdef VORMEL_FUZZ_REPLAY
#include "fuzz_replay_main.h"
#endif
