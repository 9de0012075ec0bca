// A rank's slab of an array, read by offset in the file.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "distributed.h"

namespace vormel {

slab slab_of(int rank, int ranks, std::uint64_t length) {
    const std::uint64_t k = static_cast<std::uint64_t>(ranks);
    const std::uint64_t r = static_cast<std::uint64_t>(rank);
    const std::uint64_t base = length / k, thicker = length % k;
    return {r * base + std::min(r, thicker), base + (r < thicker ? 1 : 0)};
}

namespace {

// The elements of one layer of axis 0.
std::uint64_t layer_elements(const grid_file::npy_layout& layout) {
    std::uint64_t n = 1;
    for (std::size_t a = 1; a < layout.shape.size(); ++a) n *= layout.shape[a];
    return n;
}

// Reads `count` bytes at `offset` whole; why not, or nothing.
std::optional<std::string> read_at(int fd, unsigned char* out, std::uint64_t count,
                                   std::uint64_t offset) {
    while (count > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 30));
        const ssize_t got = ::pread(fd, out, piece, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "cannot read its slab: " + std::string(std::strerror(errno));
        if (got == 0)
            return std::string("finds the file ending before the last element of its slab");
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t slab_bytes(const grid_file::npy_layout& layout, slab part) {
    return part.count * layer_elements(layout) * static_cast<std::uint64_t>(layout.element_size);
}

std::optional<std::string> read_slab(int fd, const grid_file::npy_layout& layout, slab part,
                                     unsigned char* out) {
    const std::uint64_t size = static_cast<std::uint64_t>(layout.element_size);
    if (part.count == 0) return std::nullopt;
    if (!layout.fortran || layout.shape.size() == 1)
        return read_at(fd, out, slab_bytes(layout, part),
                       layout.data_offset + part.first * layer_elements(layout) * size);
    // Axis 0 runs fastest: the slab is a run of part.count elements in each
    // line of axis 0, one line after another.
    const std::uint64_t line = layout.shape[0], lines = layer_elements(layout);
    const std::uint64_t run = part.count * size;
    for (std::uint64_t j = 0; j < lines; ++j, out += run)
        if (std::optional<std::string> why =
                read_at(fd, out, run, layout.data_offset + (j * line + part.first) * size))
            return why;
    return std::nullopt;
}

}  // namespace vormel
