#ifndef CUBICAL_SHAPES_H
#define CUBICAL_SHAPES_H

// Cubical sets of a known topology, shared by the tests of homology and of
// persistence.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "cellset.h"

namespace shapes {

using row = std::vector<vormel::key>;

inline vormel::cellset closure_of(int n, const std::vector<row>& cells) {
    vormel::cellset set(n);
    for (const row& r : cells) set.push_row(r.data());
    set.normalize();
    return vormel::closure(set);
}

// A closed surface in Z^4 made of unit squares: the trace of a rectangle loop
// of Z^3 turned by `quarter_turns` quarter turns about the first axis, one
// unit square at a time, the fourth coordinate counting the steps; the
// turned loop then returns to its start along a straight tube through
// z = 2. Half a turn reverses the loop, and the surface is a Klein bottle;
// no turn or a full turn gives a torus.
inline vormel::cellset turned_loop(int quarter_turns) {
    struct edge {
        std::array<int, 3> at;
        int axis;
        bool operator<(const edge& o) const { return std::tie(at, axis) < std::tie(o.at, o.axis); }
        bool operator==(const edge& o) const { return at == o.at && axis == o.axis; }
    };
    auto square_row = [](std::array<int, 3> at, int a, int b, int x4, bool open4) {
        row r(4);
        for (int i = 0; i < 3; ++i)
            r[i] =
                i == a || i == b ? vormel::cellset::interval(at[i]) : vormel::cellset::point(at[i]);
        r[3] = open4 ? vormel::cellset::interval(x4) : vormel::cellset::point(x4);
        return r;
    };
    auto shifted = [](std::array<int, 3> p, int axis, int by) {
        p[axis] += by;
        return p;
    };
    // The rectangle [0,1] x [-1,1] x {0}.
    std::set<edge> loop = {{{0, -1, 0}, 0}, {{0, 1, 0}, 0},  {{1, -1, 0}, 1},
                           {{1, 0, 0}, 1},  {{0, -1, 0}, 1}, {{0, 0, 0}, 1}};
    const std::set<edge> start = loop;
    // Each quarter turn: a half of the loop shrinks onto the axis {y = z = 0}
    // and grows into the next quarter plane.
    const std::vector<std::pair<std::array<int, 3>, int>> moves = {
        {{0, 0, 0}, 1}, {{0, 0, 0}, 2},  {{0, -1, 0}, 1}, {{0, 0, -1}, 2},
        {{0, 0, 0}, 2}, {{0, -1, 0}, 1}, {{0, 0, -1}, 2}, {{0, 0, 0}, 1}};
    std::vector<row> squares;
    int t = 0;
    for (int q = 0; q < 4 * quarter_turns; ++q, ++t) {
        for (const edge& e : loop) squares.push_back(square_row(e.at, e.axis, -1, t, true));
        const auto [at, b] = moves[q % moves.size()];
        squares.push_back(square_row(at, 0, b, t + 1, false));
        for (const edge& e :
             {edge{at, 0}, edge{shifted(at, b, 1), 0}, edge{at, b}, edge{shifted(at, 0, 1), b}})
            if (!loop.erase(e)) loop.insert(e);
    }
    EXPECT_TRUE(loop == start);
    for (const edge& e : loop) {
        squares.push_back(square_row(e.at, e.axis, -1, t, true));
        for (int step = 0; step <= t; ++step)
            squares.push_back(square_row(shifted(e.at, 2, 2), e.axis, -1, step, true));
        for (int z = 0; z < 2; ++z)
            for (int x4 : {0, t + 1})
                squares.push_back(square_row(shifted(e.at, 2, z), e.axis, 2, x4, false));
    }
    return closure_of(4, squares);
}

// A closed random set: the closure of the cells of the box [0, side]^n,
// each taken with the probability given for its dimension.
inline vormel::cellset random_closed(std::mt19937& random, int n, int side,
                                     const std::vector<double>& p) {
    vormel::cellset set(n);
    std::bernoulli_distribution take[5] = {std::bernoulli_distribution(p[0]), {}, {}, {}, {}};
    for (int d = 1; d <= n; ++d) take[d] = std::bernoulli_distribution(p[d]);
    std::vector<int> digit(n, 0);  // per axis: 2k for the point k, 2k+1 for (k,k+1)
    row r(n);
    for (;;) {
        int d = 0;
        for (int i = 0; i < n; ++i) {
            const bool open = digit[i] % 2 == 1;
            r[i] = open ? vormel::cellset::interval(digit[i] / 2)
                        : vormel::cellset::point(digit[i] / 2);
            d += open ? 1 : 0;
        }
        if (take[d](random)) set.push_row(r.data());
        int i = 0;
        while (i < n && ++digit[i] == 2 * side + 1) digit[i++] = 0;
        if (i == n) break;
    }
    set.normalize();
    return vormel::closure(set);
}

}  // namespace shapes

#endif
