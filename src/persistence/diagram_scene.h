#ifndef VORMEL_DIAGRAM_SCENE_H
#define VORMEL_DIAGRAM_SCENE_H

// The persistence diagram as a drawing: a few kinds of shapes on a page of
// pixels, x to the right and y down from the top left corner. The raster
// writers (BMP, PNG) and the vector one (SVG) draw the same scene, so that
// every format shows the same picture at the same places.

#include <cstdint>
#include <string>
#include <vector>

#include "palette_picture.h"
#include "persistence.h"

namespace vormel::drawing {

// The inks of the drawing, entries of its palette: the page, the text and
// frames, the diagonal, the grid, the shade below the diagonal, then a full
// colour per dimension (for outlines and centres of marks) and its tint (for
// the inside of a mark).
enum ink : std::uint8_t { paper, black, diagonal_grey, grid_grey, shade_grey, first_dimension };
constexpr int dimension_colours = 8;  // dimension d takes colour d mod 8
constexpr int inks = first_dimension + 2 * dimension_colours;
extern const colour palette[inks];
inline int full_ink(int dim) { return first_dimension + dim % dimension_colours; }
inline int tint_ink(int dim) {
    return first_dimension + dimension_colours + dim % dimension_colours;
}

// What a shape is part of, for the SVG's classes: a reader of the file can
// tell the marks of the classes from the legend's.
enum class role { background, shade, grid, diagonal, frame, tick, never_line, label, legend };
const char* name_of(role r);

// A filled rectangle, width x height pixels from its top left pixel (x, y).
struct box {
    int x, y, width, height;
    int ink;
    enum role role;
};

// A line one pixel wide between two pixels: horizontal, vertical, or at 45
// degrees upwards to the right (the diagonal).
struct line {
    int x0, y0, x1, y1;
    int ink;
    bool dashed;
    enum role role;
};

// The part of a square at or below its diagonal from the bottom left corner
// to the top right one: where no class can stand.
struct lower_triangle {
    int x, y, side;  // the square, from its top left pixel
    int ink;
};

// A disc centred on pixel (x, y): the inside in the tint of its dimension,
// the rim and the centre in its colour. A mark of the plot stands for every
// class of one dimension, birth and death; the legend's swatch shows the
// colour of a dimension, and its size mark, in grey, the size that
// `classes` classes at one point get.
struct mark {
    enum kind { plot, swatch, size };
    int x, y;
    double radius;
    int dim;
    std::uint64_t classes;
    enum kind kind;
    // Of a mark of the plot: indices in diagram::values, the death
    // persistence_pair::never for classes that never die.
    std::uint32_t birth, death;
};

// A line of text in the glyphs of 5 x 7 dots, each dot `dot` x `dot` pixels,
// one blank column between glyphs. The run starts at, is centred on, or ends
// at x; y is its top row. An upward text reads from bottom to top, its run
// centred on (x, y), the tops of the glyphs to the left.
struct text {
    enum anchor { start, middle, end };
    int x, y;
    std::string s;
    int dot;
    int ink;
    anchor at;
    bool upward;
    enum role role;

    // Pixels along the run.
    int length() const { return s.empty() ? 0 : static_cast<int>(s.size()) * 6 * dot - dot; }
};

// Drawn in this order: boxes, triangles, lines, the marks of the plot from
// the largest, then the texts.
struct scene {
    int width = 0, height = 0;
    std::vector<box> boxes;
    std::vector<lower_triangle> triangles;
    std::vector<line> lines;
    std::vector<mark> marks;  // ordered as they are drawn
    std::vector<text> texts;
};

// The layout of the diagram: the panels of its dimensions side by side, with
// their axes, ticks and marks, and the legend.
scene scene_of(const diagram& d);

// The pixels of 5 x 7 dots of a character, top row first, high bit on the
// left; blanks for a character without a glyph.
const std::uint8_t* glyph_of(char c);

}  // namespace vormel::drawing

#endif
