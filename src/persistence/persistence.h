#ifndef VORMEL_PERSISTENCE_H
#define VORMEL_PERSISTENCE_H

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cellset.h"
#include "palette_picture.h"
#include "prime_field.h"
#include "progress.h"
#include "refusal.h"
#include "threads.h"
#include "value_grid.h"

// Persistent homology over the field Z/p: the births and deaths of the
// classes of every threshold of a filtration at once.
//
// A filtration gives every cell a value at which it enters; the set at
// threshold t holds the cells of value <= t (a sublevel filtration), or of
// value >= t (a superlevel one, the thresholds taken from the greatest
// down), and is always closed. Cells of equal value enter in a fixed order,
// so that the cell that makes a class (its creator) and the cell that fills
// it (its destroyer) are the same on every run: by value, then dimension,
// then the cell's lowest vertex in the order of the grid (axis 0 slowest),
// then the set of axes it is open along (as a number, bit i for axis i). For
// a set file the order is by dimension, then the cell order.
//
// A grid may wrap along some of its axes: along an axis of m elements that
// wraps there are m vertices and m intervals, the last interval (m-1,m)
// glued to the vertex (0) at its upper end, so that the grid is a torus of
// cells in either construction. A wrapped cell keeps its coordinates: that
// interval is listed as (m-1,m), and its lowest vertex is m-1. An axis of one
// element that wraps is a circle of one vertex and one interval.

namespace vormel {

// How the values of a grid become the values of its cells.
enum class construction {
    // Element i is the top cell [i_1,i_1+1] x ... x [i_n,i_n+1]; a lower cell
    // takes the least value of the top cells that have it as a face.
    top_cells,
    // Element i is the point i; a cell takes the greatest value of its
    // vertices, and enters only when all of them have.
    points,
};

// Which sets of a grid's values its filtration is made of.
enum class level_sets {
    // The cells of value <= t, from the least value up. NaN and +inf never
    // enter.
    sublevel,
    // The cells of value >= t, from the greatest value down: a lower cell
    // takes the greatest value of the top cells around it, or the least
    // value of its vertices. NaN and -inf never enter.
    superlevel,
};

// What a grid's filtration is, beyond how its values become its cells'.
struct filtration_options {
    level_sets sets = level_sets::sublevel;
    // Empty, or one flag per axis of the grid: true where the grid wraps.
    std::vector<bool> periodic;
};

// Whether a grid's diagram also names, for each creator and destroyer, the
// element of the grid that gives the cell its value (diagram::elements): the
// listing has no use for them, a caller that points at the elements does.
enum class element_indices { left_out, kept };

// One class: born when its creator enters, filled when its destroyer does.
struct persistence_pair {
    static constexpr std::uint32_t never = UINT32_MAX;

    int dim;                  // of the class; the creator has this dimension
    std::uint32_t birth;      // index in diagram::values
    std::uint32_t death;      // index in diagram::values, or never
    std::uint32_t creator;    // row index in diagram::cells
    std::uint32_t destroyer;  // row index in diagram::cells, or never
};

// The pairs of a filtration whose birth and death differ, sorted by
// dimension, birth, death, then creator in the cell order: births and deaths
// in the order of the filtration, so from the greatest value down in a
// superlevel one, and a death of never last.
struct diagram {
    int embedding = 0;
    value_format format = value_format::integer;
    level_sets sets = level_sets::sublevel;
    // The keys of the values that occur (value_grid.h), increasing whatever
    // the filtration: each value exactly as it was read, in the format.
    std::vector<std::uint64_t> values;
    // The creators and destroyers: rows of embedding axis keys.
    std::vector<key> cells;
    std::vector<persistence_pair> pairs;
    // Of a grid with element_indices::kept: its shape, and for each row of
    // cells the index in C order of the element whose value is the cell's:
    // for top cells the least of the elements around the cell, for points the
    // greatest of its vertices, of equal values the one of the lowest index
    // (32 bits, as the cells are numbered). Both empty otherwise.
    std::vector<std::uint32_t> shape;
    std::vector<std::uint32_t> elements;

    // A value as it was read: "12", "0.5", "-inf".
    std::string value_text(std::uint32_t value) const;
    // A value as the nearest double, thousandths over 1000.
    double number(std::uint32_t value) const { return number_of(values[value], format); }
    const key* cell(std::uint32_t row) const {
        return cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(embedding);
    }
};

// The pairs of the grid's filtration over Z/p, p a prime below 2^31. A grid
// with no elements gives no pairs. Refused when the cells of the grid would
// not be numbered in 32 bits. The grid is taken by value so that a caller
// that moves it in has its values freed once they are ranked. Work and memory
// grow linearly with the cells, but for the columns left to a reduction in
// the middle dimensions. The phases that split are split over the threads;
// the pairs are the same for every number of them. The course of the
// computation is told to `shown`, phase by phase: "persistence k/5" and
// "value order", "apparent pairs", "dimension 0", "top dimension", then the
// dimensions between ("dimension 1", ...), each phase from 0 to 1.
result<diagram> persistence_of(value_grid grid, construction how, std::uint32_t p,
                               thread_count threads, progress& shown = no_progress(),
                               element_indices elements = element_indices::left_out);
// The pairs of a superlevel filtration or of a grid that wraps, as above.
// The superlevel pairs are those of the sublevel filtration of the values
// reversed, each value then put back. A grid that wraps along some axis is
// reduced as a whole, over one thread but for the sort of the values, and
// without the apparent pairs of the phases above: its course is told in
// n + 1 phases, n its axes but those of length 1 that do not wrap: "value
// order", "dimension n-1", "dimension 0", then the dimensions from n-2 down
// to 1, each from 0 to 1. Refused, as a declined operand, when `periodic` is
// neither empty nor one flag per axis. The elements of a grid that wraps
// are not kept (diagram::elements stays empty).
result<diagram> persistence_of(value_grid grid, construction how,
                               const filtration_options& options, std::uint32_t p,
                               thread_count threads, progress& shown = no_progress(),
                               element_indices elements = element_indices::left_out);
// On one thread.
inline result<diagram> persistence_of(value_grid grid, construction how, std::uint32_t p,
                                      progress& shown = no_progress()) {
    return persistence_of(std::move(grid), how, p, thread_count::one(), shown);
}

// The pairs of a closed set with every cell at value 0 over Z/p: one pair
// per class of its homology, born at 0 and never dying (toward -inf in a
// superlevel filtration). A set that is not closed is refused with the lines
// "Error" and "The persistence is computed only for closed sets: take the
// closed hull first.".
result<diagram> persistence_of(const cellset& set, std::uint32_t p,
                               level_sets sets = level_sets::sublevel);

// One line per pair, "d birth death creator destroyer", each ended by '\n':
// the death "inf" ("-inf" in a superlevel filtration) and the destroyer "-"
// for a class that never dies; cells in the text form of set files. A long listing is made over the threads,
// the same bytes as on one.
void write(std::ostream& out, const diagram& pairs, thread_count threads = thread_count::one());

// The persistence diagram: a panel per dimension present, side by side (three
// to a row), each with birth across and death up on the same axes, from a
// little below the least finite value to a little above the greatest, round
// ticks (steps of 1, 2 or 5 times a power of ten) labelled on both, a grid,
// the diagonal, and one mark per distinct (birth, death) whose area grows
// with the number of classes there; the classes that never die on a line
// "inf" above the plot. A legend above the panels gives the dimensions'
// colours and the sizes of the marks. About 600 pixels wide per panel.
palette_picture picture_of(const diagram& pairs);

// The same picture as an SVG document: the same places and colours, each
// mark a <circle> with class "mark" and its dimension, birth, death and
// number of classes in data-dim, data-birth, data-death and data-classes.
void write_svg(std::ostream& out, const diagram& pairs);

// The formats the diagram is drawn in.
enum class picture_format { bmp, png, svg };
// The format that the extension of the last component of a file name asks
// for, in any case: ".bmp", ".png" or ".svg"; nothing for another extension
// or none.
std::optional<picture_format> picture_format_of(const std::string& name);
// The diagram in the format, as the bytes of its file.
void write_picture(std::ostream& out, const diagram& pairs, picture_format format);

}  // namespace vormel

#endif
