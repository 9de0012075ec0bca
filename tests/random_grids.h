#ifndef VORMEL_RANDOM_GRIDS_H
#define VORMEL_RANDOM_GRIDS_H

// The random table of the persistence tests: small grids of every number of
// axes up to four, with ties, NaN, axes of length one and integers where a
// double would merge them. The pairs of the program over threads and over
// ranks are compared with one thread's and one process's on them.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "persistence_reference.h"
#include "value_grid.h"

namespace reference {

constexpr std::int64_t two_53 = std::int64_t{1} << 53;

// Small random grids: few distinct values make many ties.
struct generator {
    const char* name;
    std::vector<std::uint32_t> shape;
    int levels;          // values 0 .. levels-1; 0: reals
    double never_share;  // of the elements NaN
    // For integers of 64 bits: the format, and the key of the least value
    // (the values then its key and the next levels-1 keys, next to each
    // other where a double would merge them).
    vormel::value_format format = vormel::value_format::real;
    std::uint64_t least = 0;
    // Of reals, the share of the elements +inf or -inf (as many of each).
    double infinite_share = 0;
};

// A grid the table makes, named for the messages of a failure.
struct random_grid {
    std::string name;
    vormel::value_grid grid;
};

// One grid of the generator's kind.
inline vormel::value_grid random_values(const generator& g, std::mt19937& random) {
    std::vector<double> values;
    std::size_t count = 1;
    for (std::uint32_t s : g.shape) count *= s;
    for (std::size_t i = 0; i < count; ++i) {
        double v = g.levels > 0 ? static_cast<double>(random() % g.levels)
                                : std::uniform_real_distribution<double>(-1, 1)(random);
        if (std::uniform_real_distribution<double>(0, 1)(random) < g.never_share) v = NAN;
        if (g.infinite_share > 0 &&
            std::uniform_real_distribution<double>(0, 1)(random) < g.infinite_share)
            v = random() % 2 ? HUGE_VAL : -HUGE_VAL;
        values.push_back(v);
    }
    vormel::value_grid grid = grid_of(g.shape, values, g.format);
    if (!vormel::is_real(g.format))
        for (std::size_t i = 0; i < count; ++i)
            grid.values[i] = g.least + (grid.values[i] - vormel::key_of_signed(0));
    return grid;
}

// Ten grids of each row of the table.
inline std::vector<random_grid> random_grids() {
    const std::vector<generator> table = {
        {"a line of ties", {17}, 3, 0},
        {"a line with gaps", {23}, 5, 0.2},
        {"a picture of ties", {6, 7}, 3, 0},
        {"a picture of reals", {8, 5}, 0, 0},
        {"a picture with NaN", {7, 7}, 4, 0.15},
        {"a thin picture", {1, 9}, 4, 0},
        {"a picture of one row", {9, 1}, 3, 0.1},
        {"one element", {1}, 2, 0},
        {"one element in three axes", {1, 1, 1}, 2, 0.3},
        {"a line in the middle axis", {1, 7, 1}, 3, 0.1},
        {"a picture between unit axes", {1, 4, 1, 3}, 3, 0},
        {"a picture of reals across a unit axis", {4, 1, 4}, 0, 0.1},
        {"a volume with a unit axis", {3, 3, 1, 3}, 3, 0.1},
        {"a volume of ties", {4, 3, 4}, 3, 0},
        {"a volume of reals", {4, 4, 3}, 0, 0},
        {"a volume with NaN", {3, 4, 4}, 5, 0.2},
        {"four axes", {2, 3, 2, 3}, 3, 0},
        {"four axes with NaN", {3, 2, 2, 3}, 0, 0.1},
        {"a line beside 2^53",
         {19},
         5,
         0,
         vormel::value_format::integer,
         vormel::key_of_signed(two_53 - 2)},
        {"a picture beside 2^53, some never",
         {6, 5},
         4,
         0.1,
         vormel::value_format::integer,
         vormel::key_of_signed(two_53)},
        {"a volume beside 2^62",
         {3, 4, 3},
         3,
         0,
         vormel::value_format::integer,
         vormel::key_of_signed(std::int64_t{1} << 62)},
        {"a picture at the least int64",
         {5, 6},
         4,
         0,
         vormel::value_format::integer,
         vormel::key_of_signed(INT64_MIN)},
        {"a picture at the greatest int64",
         {6, 6},
         4,
         0.1,
         vormel::value_format::integer,
         vormel::key_of_signed(INT64_MAX - 3)},
        {"a picture at the greatest uint64",
         {5, 7},
         5,
         0,
         vormel::value_format::unsigned_integer,
         vormel::key_of_unsigned(UINT64_MAX - 4)},
        {"a volume beside 2^63 in uint64",
         {4, 3, 3},
         3,
         0.1,
         vormel::value_format::unsigned_integer,
         vormel::key_of_unsigned(std::uint64_t{1} << 63)},
    };
    std::mt19937 random(21);
    std::vector<random_grid> grids;
    for (const generator& g : table)
        for (int trial = 0; trial < 10; ++trial)
            grids.push_back({std::string(g.name) + " trial " + std::to_string(trial),
                             random_values(g, random)});
    return grids;
}

}  // namespace reference

#endif
