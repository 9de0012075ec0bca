// The set operations over threads against one thread, the reference: set
// files read in pieces, the hulls and the face operators split by slabs of
// the first axis, and the program's files and console.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "homology.h"
#include "hull_limits.h"
#include "operations.h"
#include "run_fixture.h"
#include "set_files.h"
#include "threads.h"

namespace {

using vormel::cellset;
using vormel::direction;
using vormel::thread_count;

const unsigned thread_numbers[] = {2, 3, 7};

// --- set files read in pieces -----------------------------------------------

// How a random set file is laid out between its tokens.
enum class layout {
    lines,      // a cell a line
    spread,     // blanks, line ends and comments between any two tokens
    one_line,   // every cell on one line: no line end to cut the text at
    long_cell,  // a cell spread over thousands of lines, across pieces
};

// A random set file of `cells` cells of n axes in the box [-side, side]^n,
// in the given form and layout; with `error_at` a cell with the error
// `error` put in its place.
std::string random_file(int n, bool cubical, std::size_t cells, int side, layout how,
                        unsigned seed, std::size_t error_at = SIZE_MAX,
                        const std::string& error = "") {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-side, side);
    const char open = cubical ? '[' : '(', close = cubical ? ']' : ')';
    std::string text = std::string("Type of set : ") + (cubical ? "C" : "R") +
                       "\nSpace Dimension : " + std::to_string(n) + "\n";
    const auto gap = [&](bool within_cell) {
        switch (how) {
        case layout::lines: return std::string(within_cell ? " " : "\n");
        case layout::one_line: return std::string(within_cell ? "" : " ");
        case layout::long_cell: return std::string(within_cell ? "\n\n\n" : "\n");
        case layout::spread: break;
        }
        const char* gaps[] = {"", " ", "\n", "\r\n", " ; a comment\n", "\t\n\n", ";\n"};
        return std::string(gaps[random() % 7]);
    };
    for (std::size_t c = 0; c < cells; ++c) {
        text += gap(false);
        if (c == error_at) {
            text += error;
            continue;
        }
        // One cell in the middle is spread over many lines.
        const bool spread_out = how == layout::long_cell && c == cells / 2;
        for (int i = 0; i < n; ++i) {
            if (i > 0) text += gap(true) + "x" + gap(true);
            const int k = coordinate(random);
            text += open + gap(true) + std::to_string(k);
            if (cubical || random() % 2) text += gap(true) + "," + gap(true) + std::to_string(k + 1);
            text += gap(true) + close;
            if (spread_out) text += std::string(5000, '\n');
        }
    }
    return text + gap(false);
}

// The set or the report of a text, read on `threads`.
std::string read_on(const std::string& text, thread_count threads, cellset& cells) {
    std::istringstream in(text);
    vormel::result<vormel::set_text> read = vormel::read_set_text(in, threads);
    if (!read) return read.why().text;
    cells = std::move(read->cells);
    return read->form == vormel::text_form::cubical ? "C" : "R";
}

void expect_read_as_on_one_thread(const std::string& what, const std::string& text) {
    cellset one;
    const std::string told = read_on(text, thread_count::one(), one);
    for (unsigned n : thread_numbers) {
        cellset more;
        EXPECT_EQ(read_on(text, thread_count(n), more), told) << what << ", " << n << " threads";
        EXPECT_TRUE(more == one) << what << ", " << n << " threads";
        EXPECT_TRUE(vormel::is_well_formed(more)) << what << ", " << n << " threads";
    }
}

TEST(SetsOverThreads, FilesReadInPiecesAreTheSetOfOneThread) {
    const struct {
        const char* what;
        int n;
        bool cubical;
        std::size_t cells;
        int side;
        layout how;
    } rows[] = {
        {"1 axis, a cell a line", 1, false, 9000, 2000, layout::lines},
        {"2 axes, spread", 2, false, 5000, 60, layout::spread},
        {"3 axes, cubes spread", 3, true, 4000, 12, layout::spread},
        {"4 axes, one line", 4, false, 3000, 5, layout::one_line},
        {"5 axes, cubes", 5, true, 2000, 3, layout::lines},
        {"3 axes, a cell over thousands of lines", 3, false, 3000, 20, layout::long_cell},
        {"2 axes, few cells", 2, true, 3, 5, layout::spread},
    };
    for (const auto& row : rows)
        for (unsigned seed = 1; seed <= 3; ++seed)
            expect_read_as_on_one_thread(
                row.what, random_file(row.n, row.cubical, row.cells, row.side, row.how, seed));
}

// Each error in the first cell, in the middle and in the last, and two
// errors: the first in the file is told, with its line.
TEST(SetsOverThreads, TheFirstErrorInTheFileIsToldWithItsLine) {
    const char* errors[] = {
        "{0} x (1)",         // no bracket
        "(0) x (1,3)",       // an interval of length 2
        "(0) (1)",           // no x
        "(0) x (99999999999)",  // out of range
        "(0) x (1,\n\n",     // a cell cut short by the next one
    };
    for (const char* error : errors)
        for (std::size_t at : {std::size_t{0}, std::size_t{2500}, std::size_t{4999}})
            for (layout how : {layout::lines, layout::spread}) {
                const std::string text = random_file(2, false, 5000, 50, how, 4, at, error);
                expect_read_as_on_one_thread(std::string(error) + " at " + std::to_string(at),
                                             text);
            }
    // An error in a cell that began before it, and a second error later on.
    std::string text = random_file(2, false, 4000, 50, layout::lines, 5, 1000, "(1) x\n\n\n(2,4)");
    text += "\n(0) x [1]\n";
    expect_read_as_on_one_thread("two errors", text);
    // The end of the file within a cell.
    expect_read_as_on_one_thread("cut short", random_file(3, true, 4000, 9, layout::spread, 6) +
                                                  "[0,1] x [0,");
}

// --- the hulls and the face operators ----------------------------------------

// About `share` of the unit cubes of the box [0, side)^n, as open cubes.
cellset random_cubes(int n, int side, double share, unsigned seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution kept(share);
    std::vector<std::uint32_t> rows;
    std::vector<int> at(static_cast<std::size_t>(n), 0);
    for (bool more = true; more;) {
        if (kept(random))
            for (int k : at) rows.push_back(cellset::biased(k));
        int i = n - 1;
        for (; i >= 0 && ++at[i] == side; --i) at[i] = 0;
        more = i >= 0;
    }
    return cellset::of_cubes(n, std::move(rows));
}

// Random cells of every dimension, in a box of `side` along the first axis
// and `other` along the rest.
cellset random_cells(int n, std::size_t cells, int side, int other, unsigned seed) {
    std::mt19937 random(seed);
    cellset set(n);
    std::vector<vormel::key> row(static_cast<std::size_t>(n));
    for (std::size_t c = 0; c < cells; ++c) {
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(random() % static_cast<unsigned>(i == 0 ? side : other));
            row[i] = random() % 2 ? cellset::interval(k) : cellset::point(k);
        }
        set.push_row(row.data());
    }
    set.normalize();
    return set;
}

struct shape {
    const char* what;
    cellset set;
};

// Sets whose merges are split: a block of the first axis crossing many
// slabs, slabs of one value of the first coordinate (more cuts than values),
// one value in all (no cut at all), 1 to 4 axes and more.
std::vector<shape> split_shapes() {
    std::vector<shape> shapes;
    shapes.push_back({"1 axis", random_cells(1, 40000, 100000, 1, 1)});
    shapes.push_back({"2 axes, many slabs", random_cubes(2, 160, 0.7, 2)});
    shapes.push_back({"3 axes, grid", random_cubes(3, 30, 0.7, 3)});
    shapes.push_back({"3 axes, 5 values of the first", random_cells(3, 30000, 5, 60, 4)});
    shapes.push_back({"3 axes, 1 value of the first", random_cells(3, 20000, 1, 160, 5)});
    shapes.push_back({"4 axes", random_cubes(4, 11, 0.75, 6)});
    shapes.push_back({"6 axes", random_cells(6, 2000, 40, 3, 7)});
    return shapes;
}

TEST(SetsOverThreads, HullsAreTheHullsOfOneThread) {
    for (const shape& s : split_shapes())
        for (direction towards : {direction::faces, direction::cofaces}) {
            const cellset one = vormel::hull(s.set, towards);
            for (unsigned n : thread_numbers) {
                const cellset more = vormel::hull(s.set, towards, thread_count(n));
                EXPECT_TRUE(more == one) << s.what << ", " << n << " threads";
                EXPECT_EQ(more.known_closed(), one.known_closed()) << s.what;
            }
        }
}

// Refused as on one thread whatever the threads: one cell short of the hull
// and the hull exactly.
TEST(SetsOverThreads, AHullPastItsLimitIsRefusedOnAnyNumberOfThreads) {
    const cellset cubes = random_cubes(3, 30, 0.7, 8);
    const std::size_t size = vormel::hull(cubes, direction::faces).size();
    for (std::size_t limit : {size - 1, size})
        for (unsigned n : thread_numbers) {
            cellset made;
            EXPECT_EQ(vormel::hull_within(cubes, direction::faces, limit, made, thread_count(n)),
                      limit == size)
                << limit << ", " << n << " threads";
        }
}

TEST(SetsOverThreads, TheAlgebraIsThatOfOneThread) {
    const std::vector<shape> shapes = split_shapes();
    cellset point(0);
    const vormel::key none = 0;
    point.push_row(&none);
    point.normalize();
    // Each shape with its hull, which holds it and crosses it everywhere;
    // the one cell of embedding number 0 with itself and with the empty set.
    std::vector<std::pair<cellset, cellset>> pairs;
    for (const shape& s : shapes) pairs.emplace_back(s.set, vormel::hull(s.set, direction::faces));
    pairs.emplace_back(point, point);
    pairs.emplace_back(point, cellset(0));
    using operation = cellset (*)(const cellset&, const cellset&, thread_count);
    const operation operations[] = {vormel::set_union, vormel::set_intersection,
                                    vormel::set_difference, vormel::disjoint_union};
    for (const auto& [a, b] : pairs)
        for (operation op : operations)
            for (const auto& [x, y] : {std::pair(&a, &b), std::pair(&b, &a)}) {
                const cellset one = op(*x, *y, thread_count::one());
                for (unsigned n : thread_numbers)
                    EXPECT_TRUE(op(*x, *y, thread_count(n)) == one)
                        << x->embedding << " axes, " << n << " threads";
            }
}

std::string outcome_of(const vormel::result<cellset>& made, cellset& set) {
    if (!made) return made.why().text;
    set = *made;
    return "made";
}

// A closed set but for one facet, in the middle of its block: the lower end,
// along its first open axis, of the middle cell of the top layer.
cellset short_of_a_facet(const cellset& closed) {
    const int n = closed.embedding, top = closed.top();
    const vormel::block& cell_block = closed.at(top).blocks[0];
    std::vector<std::uint32_t> facet(cell_block.row(cell_block.rows / 2, n),
                                     cell_block.row(cell_block.rows / 2, n) + n);
    vormel::axes pattern = cell_block.open;
    for (int i = 0; i < n; ++i)
        if (cellset::is_open(pattern, i)) {
            cellset::set_open(pattern, i, false);
            break;
        }
    std::vector<vormel::layer> layers = cellset(closed).release();
    vormel::cellset_builder open(n);
    for (int d = 0; d < static_cast<int>(layers.size()); ++d)
        for (vormel::block& b : layers[d].blocks) {
            if (d == top - 1 && b.open == pattern)
                for (std::size_t j = 0; j < b.rows; ++j)
                    if (std::equal(facet.begin(), facet.end(), b.row(j, n))) {
                        const auto at = b.coordinates.begin() + static_cast<std::ptrdiff_t>(j * n);
                        b.coordinates.erase(at, at + n);
                        --b.rows;
                        break;
                    }
            open.append(d, std::move(b));
        }
    return open.finish();
}

// Of the shapes, those of blocks large enough to be counted in stretches.
TEST(SetsOverThreads, FacesAreTheFacesOfOneThread) {
    using vormel::face_operator;
    std::vector<shape> shapes = split_shapes();
    shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                                [](const shape& s) {
                                    return s.set.embedding == 1 || s.set.embedding > 4 ||
                                           std::string(s.what).find("5 values") != std::string::npos;
                                }),
                 shapes.end());
    for (const shape& s : shapes) {
        const cellset closed = vormel::hull(s.set, direction::faces);
        const cellset not_closed = short_of_a_facet(closed);
        const struct {
            const cellset* x;
            face_operator which;
        } cases[] = {
            {&closed, face_operator::proper},     {&closed, face_operator::free},
            {&closed, face_operator::maximal},    {&closed, face_operator::boundary},
            {&not_closed, face_operator::proper}, {&not_closed, face_operator::free},
        };
        for (const auto& [x, which] : cases) {
            cellset one;
            const std::string told = outcome_of(vormel::faces(*x, which), one);
            for (unsigned n : thread_numbers) {
                cellset more;
                EXPECT_EQ(outcome_of(vormel::faces(*x, which, thread_count(n)), more), told)
                    << s.what << ", " << n << " threads";
                EXPECT_TRUE(more == one) << s.what << ", " << n << " threads";
            }
        }
        for (unsigned n : thread_numbers) {
            EXPECT_TRUE(vormel::cubes(closed, thread_count(n)) == vormel::cubes(closed))
                << s.what;
            EXPECT_FALSE(vormel::is_closed(not_closed, thread_count(n))) << s.what;
        }
    }
}

// The same cells, not known to be closed: tested for closedness on the way.
cellset untold(const cellset& x) {
    std::vector<vormel::layer> layers = cellset(x).release();
    vormel::cellset_builder copy(x.embedding);
    for (int d = 0; d < static_cast<int>(layers.size()); ++d)
        for (vormel::block& b : layers[d].blocks) copy.append(d, std::move(b));
    return copy.finish();
}

std::string groups_of(const cellset& x, thread_count threads) {
    const vormel::result<vormel::homology> groups = vormel::homology_of(x, threads);
    if (!groups) return groups.why().text;
    std::ostringstream text;
    groups->write(text);
    return text.str();
}

TEST(SetsOverThreads, HomologyIsTheHomologyOfOneThread) {
    const cellset squares = vormel::hull(random_cubes(2, 300, 0.6, 9), direction::faces);
    const cellset cubes = vormel::hull(random_cubes(3, 40, 0.7, 10), direction::faces);
    const cellset sets[] = {squares, cubes, untold(squares), untold(cubes),
                            short_of_a_facet(squares), short_of_a_facet(cubes)};
    for (const cellset& x : sets) {
        const std::string one = groups_of(x, thread_count::one());
        for (unsigned n : thread_numbers) EXPECT_EQ(groups_of(x, thread_count(n)), one) << n;
    }
}

// --- the program ----------------------------------------------------------------

TEST(SetsOverThreads, TheProgramGivesTheBytesOfOneThread) {
    const std::string cubes = random_file(3, true, 6000, 12, layout::spread, 11);
    const std::string cells = random_file(2, false, 6000, 60, layout::lines, 12);
    const vormeltest::Workdir dir(
        {{"cubes.txt", cubes},
         {"cells.txt", cells},
         {"more.txt", random_file(2, false, 6000, 60, layout::spread, 14)},
         {"broken.txt", random_file(3, true, 6000, 12, layout::lines, 13, 3000, "[0,1] x [0,1] [0,1]")}});
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::vector<std::string>> commands = {
        {"closedhull", "cells.txt", "-o", "out.txt"},
        {"openhull", "cells.txt", "-o", "out.txt"},
        {"union", "cells.txt", "more.txt", "-o", "out.txt"},
        {"intersection", "cells.txt", "more.txt", "-o", "out.txt"},
        {"closedhull", "cubes.txt", "-c", "-o", "out.txt"},
        {"freefaces", "cubes.txt", "-o", "out.txt"},
        {"topobounds", "cubes.txt", "-c", "-o", "out.txt"},
        {"homology", "cubes.txt", "-o", "out.txt"},
        {"closedhull", "broken.txt", "-o", "out.txt"},
    };
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> first = command;
        first.insert(first.end(), {"-j", "1"});
        const vormeltest::ProcessResult one = vormeltest::run_vormel(first, dir.path);
        const auto files = dir.files();
        const std::string file = files.count("out.txt") ? files.at("out.txt") : "";
        for (const std::string n : {"2", "3", "7"}) {
            std::vector<std::string> more = command;
            more.insert(more.end(), {"-j", n});
            const vormeltest::ProcessResult r = vormeltest::run_vormel(more, dir.path);
            const std::string what = command[0] + " " + command[1] + " -j " + n;
            EXPECT_EQ(r.exitstatus, one.exitstatus) << what;
            EXPECT_TRUE(vormeltest::masktime(r.out) == vormeltest::masktime(one.out)) << what;
            EXPECT_EQ(r.err, one.err) << what;
            const auto now = dir.files();
            EXPECT_TRUE((now.count("out.txt") ? now.at("out.txt") : "") == file) << what;
        }
    }
}

}  // namespace
