// Writes the two lookup tables that the values-on-points peer of
// bench/persistence_peers.py loads at import (its 3-D table is not in the
// stored snapshot of its repository). The peer's first commit built the tables
// in memory at run time; this file is compiled in one unit with that builder
// (the fetched copy in the bench's build folder, never in this repository) and
// writes the tables in the file format its newest version reads: an 8-byte
// magic, then little-endian u32 schema, u32 table version, u64 payload size,
// u64 FNV-1a 64 of the payload, then the payload field by field.
//
//   flash_lookup_tables OUT_2D.bin OUT_3D.bin
//
// Build (done by the bench script):
//   g++ -O2 -std=c++17 -I FIRST/cpp -o flash_lookup_tables flash_lookup_tables.cpp
// where FIRST/cpp/zero_lookup/runtime holds zero_table.cpp and zero_table.hpp
// of the first commit.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "zero_lookup/runtime/zero_table.cpp"

namespace zero_lookup {

class Out {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xffu));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (unsigned i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (unsigned i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    template <std::size_t N>
    void u8s(const std::array<std::uint8_t, N>& a) {
        for (std::uint8_t v : a) u8(v);
    }
    template <std::size_t N>
    void u16s(const std::array<std::uint16_t, N>& a) {
        for (std::uint16_t v : a) u16(v);
    }
    std::vector<std::uint8_t> bytes;
};

void put(Out& o, const Entry2D& e) {
    o.u8(e.edge_mask);
    o.u8(e.square_mask);
    o.u8(e.edge_h0_negative_mask);
    o.u8(e.edge_h1_positive_mask);
    o.u8(e.square_h1_negative_mask);
    o.u8(e.survivor_edge_mask);
    o.u8(e.survivor_square_mask);
    o.u8(e.direct_h0_edge);
    o.u8(e.direct_h1_dual_count);
    o.u8(e.edge_h1_positive_count);
    o.u8(e.square_h1_negative_count);
    o.u8(e.survivor_edge_count);
    o.u8(e.survivor_square_count);
    for (const Direct2DPair& p : e.direct_h1_dual_pairs) {
        o.u8(p.edge);
        o.u8(p.square);
    }
    o.u8s(e.edge_second_rank);
    o.u8s(e.square_second_rank);
    o.u8s(e.square_birth_local_edge);
    o.u8s(e.edge_order_asc);
    o.u8s(e.edge_order_desc);
    o.u8s(e.square_order_asc);
    o.u8s(e.square_order_desc);
    o.u8(e.residual_edge_order_asc_count);
    o.u8(e.residual_edge_order_desc_count);
    o.u8(e.residual_square_order_asc_count);
    o.u8s(e.residual_edge_order_asc);
    o.u8s(e.residual_edge_order_desc);
    o.u8s(e.residual_square_order_asc);
}

void put(Out& o, const Entry3D& e) {
    o.u8(e.edge_mask);
    o.u16(e.square_mask);
    o.u8(e.cube_mask);
    o.u8(e.edge_h0_negative_mask);
    o.u8(e.edge_h1_positive_mask);
    o.u16(e.square_h1_negative_mask);
    o.u16(e.square_h2_negative_mask);
    o.u16(e.square_h2_skip_mask);
    o.u8(e.survivor_edge_mask);
    o.u16(e.survivor_square_mask);
    o.u8(e.survivor_cube_mask);
    o.u16(e.h2_residual_square_mask);
    o.u8(e.direct_h0_edge);
    o.u8(e.zero_h1_count);
    o.u8(e.direct_h2_count);
    for (const Direct3DH1Pair& p : e.zero_h1_pairs) {
        o.u8(p.edge);
        o.u8(p.square);
    }
    o.u8s(e.h1_square_semireduced_boundary);
    o.u16s(e.h1_square_substitution_square_mask);
    o.u8s(e.zero_h1_rewrite_masks);
    for (const Direct3DH2Pair& p : e.direct_h2_pairs) {
        o.u8(p.square);
        o.u8(p.cube);
    }
    o.u8(e.edge_count);
    o.u8(e.square_count);
    o.u8(e.cube_count);
    o.u8s(e.edge_second_rank);
    o.u8s(e.square_second_rank);
    o.u8s(e.cube_second_rank);
    o.u8s(e.square_birth_local_edge);
    o.u8s(e.cube_birth_local_square);
    o.u8s(e.edge_order_asc);
    o.u8s(e.edge_order_desc);
    o.u8s(e.square_order_asc);
    o.u8s(e.square_order_desc);
    o.u8s(e.cube_order_asc);
    o.u8s(e.cube_order_desc);
    o.u8(e.residual_edge_asc_count);
    o.u8(e.residual_edge_desc_count);
    o.u8(e.residual_square_asc_count);
    o.u8(e.residual_square_desc_count);
    o.u8(e.h2_residual_square_asc_count);
    o.u8(e.residual_cube_asc_count);
    o.u8s(e.residual_edge_order_asc);
    o.u8s(e.residual_edge_order_desc);
    o.u8s(e.residual_square_order_asc);
    o.u8s(e.residual_square_order_desc);
    o.u8s(e.h2_residual_square_order_asc);
    o.u8s(e.residual_cube_order_asc);
}

void write_file(const char* path, const char* magic, const std::vector<std::uint8_t>& payload) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : payload) {
        h ^= b;
        h *= 1099511628211ull;
    }
    Out head;
    head.u32(1);  // schema
    head.u32(1);  // table version
    head.u64(payload.size());
    head.u64(h);
    std::ofstream f(path, std::ios::binary);
    f.write(magic, 8);
    f.write(reinterpret_cast<const char*>(head.bytes.data()),
            static_cast<std::streamsize>(head.bytes.size()));
    f.write(reinterpret_cast<const char*>(payload.data()),
            static_cast<std::streamsize>(payload.size()));
    if (!f) throw std::runtime_error(std::string("cannot write ") + path);
}

// The 3-D table's two index levels, numbered as the builder numbers its
// states: in the order they are first met, edges and faces first, then the
// bodies of each state. The entries themselves are the builder's.
void write3d(const char* path) {
    std::vector<std::uint16_t> es(64u * 4096u);
    std::vector<std::pair<std::uint8_t, std::uint16_t>> states;
    std::unordered_map<std::uint32_t, std::uint16_t> es_ids;
    for (std::uint32_t a = 0; a < 64u; ++a) {
        for (std::uint32_t f = 0; f < 4096u; ++f) {
            const auto edges = static_cast<std::uint8_t>(a);
            const std::uint16_t squares = square_mask_from_af(edges, static_cast<std::uint16_t>(f));
            const std::uint32_t key = edges | (static_cast<std::uint32_t>(squares) << 6);
            auto it = es_ids.find(key);
            if (it == es_ids.end()) {
                it = es_ids.emplace(key, static_cast<std::uint16_t>(states.size())).first;
                states.emplace_back(edges, squares);
            }
            es[a * 4096u + f] = it->second;
        }
    }
    std::vector<std::uint16_t> full(states.size() * 256u);
    std::unordered_map<std::uint32_t, std::uint16_t> geom_ids;
    for (std::size_t id = 0; id < states.size(); ++id) {
        for (std::uint32_t b = 0; b < 256u; ++b) {
            const std::uint8_t cubes = cube_mask_from_esb(states[id].first, states[id].second,
                                                          static_cast<std::uint8_t>(b));
            const std::uint32_t key = states[id].first |
                                      (static_cast<std::uint32_t>(states[id].second) << 6) |
                                      (static_cast<std::uint32_t>(cubes) << 18);
            auto it = geom_ids.emplace(key, static_cast<std::uint16_t>(geom_ids.size())).first;
            full[id * 256u + b] = it->second;
        }
    }
    if (geom_ids.size() != entry3d_count())
        throw std::runtime_error("the numbering of the 3-D states differs");
    // Every mask must reach through the two levels the very entry the builder's lookup gives.
    for (std::uint32_t mask = 0; mask < (1u << 26); ++mask) {
        const std::uint16_t state = es[(mask & 0x3fu) * 4096u + ((mask >> 6) & 0xfffu)];
        const std::uint16_t geom = full[state * 256u + ((mask >> 18) & 0xffu)];
        if (&entry3d_at(geom) != &lookup3d(mask))
            throw std::runtime_error("a 3-D mask reaches another entry");
    }
    Out o;
    o.u32(static_cast<std::uint32_t>(es.size()));
    o.u32(static_cast<std::uint32_t>(full.size()));
    o.u32(static_cast<std::uint32_t>(entry3d_count()));
    for (std::uint16_t v : es) o.u16(v);
    for (std::uint16_t v : full) o.u16(v);
    for (std::size_t i = 0; i < entry3d_count(); ++i) put(o, entry3d_at(i));
    write_file(path, "FCZLUT3D", o.bytes);
}

void write2d(const char* path) {
    Out o;
    o.u32(256);
    for (unsigned m = 0; m < 256; ++m) put(o, lookup2d(static_cast<std::uint8_t>(m)));
    write_file(path, "FCZLUT2D", o.bytes);
}

}  // namespace zero_lookup

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flash_lookup_tables OUT_2D.bin OUT_3D.bin\n");
        return 2;
    }
    try {
        zero_lookup::write2d(argv[1]);
        zero_lookup::write3d(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flash_lookup_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
