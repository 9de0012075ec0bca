#include "vrxgridfile.h"

#include <cstring>
#include <iostream>

namespace {

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const unsigned char npy_magic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};

}  // namespace

VRXgridfile::kind VRXgridfile::sniff(const unsigned char* first, std::size_t count) {
    if (count >= sizeof png_signature && std::memcmp(first, png_signature, 8) == 0)
        return kind::png;
    if (count >= sizeof npy_magic && std::memcmp(first, npy_magic, 6) == 0) return kind::npy;
    // P3 and P6 (colour) are left to the text reader, which reports them.
    if (count >= 2 && first[0] == 'P' && first[1] != 0 && std::strchr("1245", first[1]))
        return kind::netpbm;
    return kind::text;
}

bool VRXgridfile::read(std::istream& in, kind k, VRXflatcells& cubes) {
    switch (k) {
    case kind::netpbm: return read_netpbm(in, cubes);
    case kind::png: return read_png(in, cubes);
    case kind::npy: return read_npy(in, cubes);
    case kind::text: break;
    }
    return false;
}

bool VRXgridfile::read_values(std::istream& in, kind k, vormel::value_grid& values) {
    switch (k) {
    case kind::netpbm: return read_netpbm_values(in, values);
    case kind::png: return read_png_values(in, values);
    case kind::npy: return read_npy_values(in, values);
    case kind::text: break;
    }
    return false;
}

bool VRXgridfile::refuse(const char* what_file, const std::string& what_is_wrong) {
    std::cout << " -!- Error in the " << what_file << "." << std::endl;
    std::cout << " -!- " << what_is_wrong << "." << std::endl;
    return false;
}
