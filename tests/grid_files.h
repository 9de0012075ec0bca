#ifndef GRID_FILES_H
#define GRID_FILES_H

// Pictures and arrays made in memory for the tests of the grid readers.

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

// A picture's pixels given row by row from the top, as 8-bit samples of the
// channels of `format` each, written by libpng.
inline std::string png_file(png_uint_32 format, int width, int height,
                            const std::vector<int>& samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    std::vector<png_byte> bytes(samples.begin(), samples.end());
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr));
    std::string file(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, &file[0], &size, 0, bytes.data(), 0, nullptr));
    file.resize(size);
    return file;
}

// An array file of version 1.0 with the given element bytes.
inline std::string npy_array(const std::string& descr, bool fortran, const std::string& shape,
                             const std::string& data) {
    std::string header = "{'descr': '" + descr +
                         "', 'fortran_order': " + (fortran ? "True" : "False") +
                         ", 'shape': " + shape + ", }";
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    std::string bytes = "\x93NUMPY\x01";
    bytes += '\0';
    bytes += static_cast<char>(header.size() & 0xff);
    bytes += static_cast<char>(header.size() >> 8);
    return bytes + header + data;
}

#endif
