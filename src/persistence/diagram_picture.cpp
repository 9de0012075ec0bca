// The persistence diagram as a picture: birth across, death up, the
// diagonal, one mark per pair in the colour of its dimension, the classes
// that never die on a line above the plot, and a legend of the dimensions.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "persistence.h"

namespace vormel {

namespace {

constexpr int side = 600;
constexpr int plot_left = 100, plot_bottom = 60, plot_side = 480;  // the square of the plot
constexpr int never_line = plot_bottom + plot_side + 22;           // where endless classes stand
constexpr int legend_line = side - 16;                             // the baseline of the legend

enum colour { white, black, grey, first_dimension };
// Dimensions 0, 1, 2, ... and again from the first after the last.
constexpr int dimension_colours = 8;
// Red, green and blue of the entries of `colour`, then of the dimensions.
const vormel::colour palette[] = {{255, 255, 255}, {0, 0, 0},       {200, 200, 200},
                                  {31, 119, 180},  {255, 127, 14},  {44, 160, 44},
                                  {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
                                  {227, 119, 194}, {23, 190, 207}};

// Glyphs of 5 x 7 dots, the rows from the top, the high bit at the left.
struct glyph {
    char c;
    unsigned char rows[7];
};
const glyph font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'e', {0, 0, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'i', {0x04, 0, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'n', {0, 0, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'r', {0, 0, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'a', {0, 0, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
};
// Titles have dots of 2 x 2 pixels, the values at the ends of the axes of one.
constexpr int title = 2, small = 1;

class canvas {
public:
    canvas() : picture_({std::begin(palette), std::end(palette)}, side, side) {}

    void put(int x, int y, int c) {
        if (x >= 0 && x < side && y >= 0 && y < side) picture_.pixels[x + y * side] = c;
    }
    void box(int x0, int y0, int x1, int y1, int c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) put(x, y, c);
    }
    // Text whose lower left corner is (x, y), in dots of dot x dot pixels;
    // characters without a glyph are blanks.
    void text(const std::string& s, int x, int y, int c, int dot = title) {
        for (char ch : s) {
            for (const glyph& g : font)
                if (g.c == ch)
                    for (int r = 0; r < 7; ++r)
                        for (int b = 0; b < 5; ++b)
                            if (g.rows[r] >> (4 - b) & 1)
                                box(x + b * dot, y + (6 - r) * dot, x + b * dot + dot - 1,
                                    y + (6 - r) * dot + dot - 1, c);
            x += 6 * dot;
        }
    }
    static int width_of(const std::string& s, int dot = title) {
        return static_cast<int>(s.size()) * 6 * dot;
    }

    palette_picture take() { return std::move(picture_); }

private:
    palette_picture picture_;
};

// A value as a label: reals to four digits, others as they are listed when
// that fits beside the plot, else to four digits too.
std::string label(const diagram& d, std::uint32_t v) {
    if (!is_real(d.format)) {
        std::string text = d.value_text(v);
        if (canvas::width_of(text, small) <= plot_left - 6) return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", d.number(v));
    return text;
}

// Where value v stands from the least finite value (0) to the greatest (1),
// reckoned without overflow: integers by the difference of their keys, which
// is theirs, reals halved when their span is beyond the doubles.
double fraction(const diagram& d, std::uint32_t v, std::uint32_t low, std::uint32_t high) {
    if (!is_real(d.format)) {
        const std::uint64_t span = d.values[high] - d.values[low];
        return static_cast<double>(d.values[v] - d.values[low]) /
               static_cast<double>(span > 0 ? span : 1);
    }
    const double value = d.number(v), from = d.number(low), to = d.number(high);
    if (!std::isfinite(value)) return value < 0 ? 0 : 1;
    if (!(to > from)) return value - from;
    const double span = to - from;
    return std::isfinite(span) ? (value - from) / span
                               : (value / 2 - from / 2) / (to / 2 - from / 2);
}

int colour_of(int dim) { return first_dimension + dim % dimension_colours; }

}  // namespace

palette_picture picture_of(const diagram& d) {
    canvas c;
    // The finite values span the axes; a single value gets a unit around it.
    std::uint32_t low_index = 0, high_index = 0;
    bool any = false;
    for (std::uint32_t v = 0; v < d.values.size(); ++v)
        if (std::isfinite(d.number(v))) {
            if (!any) low_index = v;
            high_index = v;
            any = true;
        }
    auto place = [&](std::uint32_t v) {
        const double t = fraction(d, v, low_index, high_index);
        return static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (plot_side - 1)));
    };

    // The frame, the diagonal and the line of the classes that never die.
    const int right = plot_left + plot_side - 1, top = plot_bottom + plot_side - 1;
    for (int t = 0; t < plot_side; ++t) {
        c.put(plot_left + t, plot_bottom + t, grey);
        c.put(plot_left + t, never_line, grey);
    }
    c.box(plot_left - 1, plot_bottom - 1, right + 1, plot_bottom - 1, black);
    c.box(plot_left - 1, top + 1, right + 1, top + 1, black);
    c.box(plot_left - 1, plot_bottom - 1, plot_left - 1, top + 1, black);
    c.box(right + 1, plot_bottom - 1, right + 1, top + 1, black);
    c.text("inf", plot_left - 8 - canvas::width_of("inf"), never_line - 7, black);

    // The least and greatest values at the ends of both axes.
    if (any) {
        const std::string lo = label(d, low_index), hi = label(d, high_index);
        c.text(lo, plot_left, plot_bottom - 14, black, small);
        c.text(hi, right - canvas::width_of(hi, small) + 1, plot_bottom - 14, black, small);
        c.text(lo, plot_left - 6 - canvas::width_of(lo, small), plot_bottom, black, small);
        c.text(hi, plot_left - 6 - canvas::width_of(hi, small), top - 6, black, small);
    }
    c.text("birth", plot_left + (plot_side - canvas::width_of("birth")) / 2, plot_bottom - 44,
           black);
    c.text("death", 4, plot_bottom + plot_side / 2, black);

    // The marks, dimension by dimension, and the legend of those present.
    std::vector<bool> present;
    for (const persistence_pair& p : d.pairs) {
        if (static_cast<std::size_t>(p.dim) >= present.size()) present.resize(p.dim + 1, false);
        present[p.dim] = true;
        const int x = plot_left + place(p.birth);
        const int y =
            p.death == persistence_pair::never ? never_line : plot_bottom + place(p.death);
        c.box(x - 2, y - 2, x + 2, y + 2, colour_of(p.dim));
    }
    int x = plot_left;
    for (std::size_t dim = 0; dim < present.size(); ++dim) {
        if (!present[dim]) continue;
        const std::string name = "H" + std::to_string(dim);
        c.box(x, legend_line + 2, x + 9, legend_line + 11, colour_of(static_cast<int>(dim)));
        c.text(name, x + 16, legend_line, black);
        x += 16 + canvas::width_of(name) + 20;
        if (x > side - 60) break;
    }
    return c.take();
}

}  // namespace vormel
