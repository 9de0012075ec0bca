/*
 * Tells a grid's kind from its leading bytes, hands the stream to the matching reader, and words
 * refusals in one form.
 */
#include "vrxgridfile.h"

#include <cstring>

namespace {

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// The second byte is tested against 0 because strchr also finds the terminating null. Input
// matching no signature, even an empty one, counts as text.
VRXgridfile::kind VRXgridfile::sniff(const unsigned char* first, std::size_t count) {
    if (count >= sizeof png_signature && std::memcmp(first, png_signature, 8) == 0)
        return kind::png;
    if (count >= sizeof npy_magic && std::memcmp(first, npy_magic, 6) == 0) return kind::npy;
    // P3 and P6 (colour) are left to the text reader, which reports them.
    if (count >= 2 && first[0] == 'P' && first[1] != 0 && std::strchr("1245", first[1]))
        return kind::netpbm;
    return kind::text;
}

vormel::result<vormel::cellset> VRXgridfile::read(std::istream& in, kind k) {
    switch (k) {
    case kind::netpbm: return read_netpbm(in);
    case kind::png: return read_png(in);
    case kind::npy: return read_npy(in);
    case kind::text: break;
    }
    // Text has no reader in this switch and ends in a default refusal.
    return vormel::refusal{};
}

vormel::refusal VRXgridfile::refuse(const char* what_file, const std::string& what_is_wrong) {
    // The closing full stop is added here, so what_is_wrong comes without one.
    return {std::string(" -!- Error in the ") + what_file + ".\n -!- " + what_is_wrong + "."};
}
