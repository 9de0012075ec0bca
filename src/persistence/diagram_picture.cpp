// The persistence diagram as a picture: a panel per dimension, birth across
// and death up on the same round ticks in every panel, the diagonal, one mark
// per distinct (birth, death) whose area grows with the classes it stands
// for, the classes that never die on a line above each plot, and a legend of
// the dimensions and of the sizes of the marks. Dimensions never share a
// panel, so that no mark of one hides a mark of another.

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diagram_scene.h"
#include "persistence.h"

namespace vormel {

namespace drawing {

// Red, green and blue of the inks: the grey levels, then the dimensions'
// colours, then their tints (a third of the colour on the page).
const colour palette[inks] = {
    {255, 255, 255}, {0, 0, 0},       {150, 150, 150}, {225, 225, 225}, {243, 243, 243},
    {31, 119, 180},  {255, 127, 14},  {44, 160, 44},   {214, 39, 40},   {148, 103, 189},
    {140, 86, 75},   {227, 119, 194}, {23, 190, 207},  {180, 207, 226}, {255, 212, 175},
    {185, 225, 185}, {241, 183, 183}, {220, 206, 233}, {217, 203, 200}, {246, 212, 236},
    {178, 236, 242},
};

const char* name_of(role r) {
    switch (r) {
    case role::background: return "background";
    case role::shade: return "shade";
    case role::grid: return "grid";
    case role::diagonal: return "diagonal";
    case role::frame: return "frame";
    case role::tick: return "tick";
    case role::never_line: return "never";
    case role::label: return "label";
    case role::legend: return "legend";
    }
    return "";
}

namespace {

struct glyph {
    char c;
    std::uint8_t rows[7];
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
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'a', {0, 0, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0, 0, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0, 0, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0, 0, 0x0F, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0, 0, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0, 0, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0, 0, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0, 0, 0x1E, 0x11, 0x11, 0x1E, 0x10}},
    {'q', {0, 0, 0x0F, 0x11, 0x11, 0x0F, 0x01}},
    {'r', {0, 0, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0, 0, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0, 0, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0, 0, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0, 0, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0, 0, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0, 0, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0, 0, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
};
constexpr std::uint8_t blank[7] = {0, 0, 0, 0, 0, 0, 0};

// --- the axes -----------------------------------------------------------------

// A value as a number of the machine's widest floating type, in which the
// integers of 64 bits are exact where long double has 64 bits of mantissa.
long double value_of(const diagram& d, std::uint32_t v) {
    const std::uint64_t k = d.values[v];
    switch (d.format) {
    case value_format::integer: return static_cast<long double>(signed_of_key(k));
    case value_format::unsigned_integer: return static_cast<long double>(unsigned_of_key(k));
    case value_format::thousandths: return static_cast<long double>(signed_of_key(k)) / 1000;
    case value_format::real:
    case value_format::single:
    case value_format::half: break;
    }
    return real_of_key(k);
}

struct tick {
    long double value;
    std::string label;
};

// A round value as a label: fixed or with a power of ten, whichever is
// shorter, with the digits that a tick of the step 10^e needs.
std::string label_of(long double t, int e) {
    if (t == 0) return "0";
    std::string fixed;
    if (std::fabs(t) < 1e30L) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*Lf", std::max(0, -e), t);
        fixed = text;
    }
    const int top = static_cast<int>(std::floor(std::log10(std::fabs(t))));
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", std::clamp(top - e, 0, 20), t);
    // 1.5e+07 is written 1.5e7, 1e-08 is 1e-8.
    std::string power = text;
    const std::size_t at = power.find('e');
    std::string exponent = power.substr(at + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    power = power.substr(0, at) + (negative ? "e-" : "e") + (exponent.empty() ? "0" : exponent);
    return !fixed.empty() && fixed.size() <= power.size() ? fixed : power;
}

// Both axes of every panel: the finite values from the least to the
// greatest, an end moved out to the next round tick when that is near, and
// a single value in the middle of a unit around it.
class axis {
public:
    explicit axis(const diagram& d) : d_(&d) {
        for (std::uint32_t v = 0; v < d.values.size(); ++v)
            if (std::isfinite(d.number(v))) {
                if (!any_) low_ = v;
                high_ = v;
                any_ = true;
            }
        if (!any_) {
            lo_ = 0, hi_ = 1;
        } else if (low_ == high_) {
            const long double v = value_of(d, low_);
            const long double unit = v + 1 != v ? 1 : std::fabs(v) / 8;
            lo_ = v - unit, hi_ = v + unit;
        } else {
            lo_ = value_of(d, low_), hi_ = value_of(d, high_);
        }
        from_ = lo_, to_ = hi_;
    }

    // Ticks at the multiples of a step of 1, 2 or 5 times a power of ten:
    // the finest step that gives at most eight ticks whose labels, `dot`
    // dots a pixel, fit along `room` pixels two glyphs apart. Integers take
    // steps of 1 and up, thousandths of 0.001 and up. The axis's ends move
    // out to the ticks next beyond them when those are within a tenth of the
    // span and within the values of the type.
    std::vector<tick> ticks(int dot, int room) {
        const long double span = hi_ - lo_;
        const int least = integers() ? 0 : thousandths() ? -3 : INT32_MIN;
        const int first = std::max(least, static_cast<int>(std::floor(std::log10(span))) - 3);
        for (int e = first; e < first + 40; ++e)
            for (int m : {1, 2, 5}) {
                const long double step = m * std::pow(10.0L, e);
                long double k0 = std::ceil(lo_ / step), k1 = std::floor(hi_ / step);
                const long double below = (k0 - 1) * step, above = (k1 + 1) * step;
                const bool out_low = lo_ - below <= span / 10 && holds(below) && k0 * step != lo_;
                const bool out_high = above - hi_ <= span / 10 && holds(above) && k1 * step != hi_;
                k0 -= out_low, k1 += out_high;
                if (!(k1 - k0 < 8)) continue;
                std::vector<tick> ticks;
                int widest = 0;
                for (long double k = k0; k <= k1; ++k) {
                    const long double t = k * step;
                    ticks.push_back({t, label_of(t, e)});
                    widest = std::max(widest, static_cast<int>(ticks.back().label.size()));
                }
                if (static_cast<int>(ticks.size()) * (widest + 2) * 6 * dot > room) continue;
                from_ = out_low ? below : lo_;
                to_ = out_high ? above : hi_;
                return ticks;
            }
        from_ = lo_, to_ = hi_;
        return {};
    }

    // Where value v stands from the axis's start (0) to its end (1); the
    // infinities at the very ends, apart from the finite values. Marks are
    // placed by the keys, exact for integers whatever the machine's long
    // double, within the span of the values, and that span within the axis.
    double where(std::uint32_t v) const {
        if (!std::isfinite(d_->number(v))) return d_->number(v) < 0 ? 0 : 1;
        const double share = low_ == high_ ? 0.5 : fraction(v);
        return inside(static_cast<double>(((lo_ / 2 - from_ / 2) + share * (hi_ / 2 - lo_ / 2)) /
                                          (to_ / 2 - from_ / 2)));
    }
    double where(long double t) const {
        return inside(static_cast<double>((t / 2 - from_ / 2) / (to_ / 2 - from_ / 2)));
    }

private:
    // The share of the axis left free at each end, so that marks and ticks
    // at the ends stay clear of the frame.
    static constexpr double margin = 0.02;
    static double inside(double t) { return margin + std::clamp(t, 0.0, 1.0) * (1 - 2 * margin); }

    bool integers() const {
        return d_->format == value_format::integer || d_->format == value_format::unsigned_integer;
    }
    bool thousandths() const { return d_->format == value_format::thousandths; }
    // Whether t is a value of the type of the values.
    bool holds(long double t) const {
        switch (d_->format) {
        case value_format::integer: return t >= INT64_MIN && t <= INT64_MAX;
        case value_format::unsigned_integer: return t >= 0 && t <= UINT64_MAX;
        case value_format::thousandths: return t >= INT64_MIN / 1000 && t <= INT64_MAX / 1000;
        case value_format::real:
        case value_format::single:
        case value_format::half: break;
        }
        return std::fabs(t) <= DBL_MAX;
    }

    // Integers by the difference of their keys, which is theirs; reals
    // halved, so that a span beyond the doubles does not overflow.
    double fraction(std::uint32_t v) const {
        if (!is_real(d_->format))
            return static_cast<double>(d_->values[v] - d_->values[low_]) /
                   static_cast<double>(d_->values[high_] - d_->values[low_]);
        const double value = d_->number(v), from = d_->number(low_), to = d_->number(high_);
        return (value / 2 - from / 2) / (to / 2 - from / 2);
    }

    const diagram* d_;
    bool any_ = false;
    std::uint32_t low_ = 0, high_ = 0;
    long double lo_ = 0, hi_ = 1;    // the span of the values
    long double from_ = 0, to_ = 1;  // the axis
};

// --- the layout ---------------------------------------------------------------

// The classes of one dimension at one (birth, death).
struct point {
    int dim;
    std::uint32_t birth, death;
    std::uint64_t classes;
};

std::vector<point> points_of(const diagram& d) {
    std::vector<point> points;
    points.reserve(d.pairs.size());
    for (const persistence_pair& p : d.pairs) points.push_back({p.dim, p.birth, p.death, 1});
    auto before = [](const point& a, const point& b) {
        if (a.dim != b.dim) return a.dim < b.dim;
        if (a.birth != b.birth) return a.birth < b.birth;
        return a.death < b.death;
    };
    if (!std::is_sorted(points.begin(), points.end(), before))
        std::sort(points.begin(), points.end(), before);
    std::size_t kept = 0;
    for (const point& p : points) {
        if (kept > 0 && points[kept - 1].dim == p.dim && points[kept - 1].birth == p.birth &&
            points[kept - 1].death == p.death)
            ++points[kept - 1].classes;
        else
            points[kept++] = p;
    }
    points.resize(kept);
    return points;
}

// Marks grow from the smallest radius for one class to the largest for the
// most classes at one point in the diagram, their area in step with the
// classes.
constexpr double least_radius = 2, greatest_radius = 12;
double radius_of(std::uint64_t classes, std::uint64_t most) {
    if (most <= 1) return least_radius;
    const double share = static_cast<double>(classes - 1) / static_cast<double>(most - 1);
    const double r0 = least_radius, r1 = greatest_radius;
    return std::sqrt(r0 * r0 + share * (r1 * r1 - r0 * r0));
}

// The class counts the legend shows the marks of: 1, the powers of ten up
// to half the most (a mark much like the most's would tell nothing more),
// and the most; at most five of them.
std::vector<std::uint64_t> key_counts(std::uint64_t most) {
    std::vector<std::uint64_t> counts = {1};
    for (std::uint64_t p = 10; p <= most / 2 && p <= UINT64_MAX / 10; p *= 10) counts.push_back(p);
    if (most > 1) counts.push_back(most);
    while (counts.size() > 5) {
        std::vector<std::uint64_t> fewer;
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (i % 2 == 0 || i + 1 == counts.size()) fewer.push_back(counts[i]);
        counts = fewer;
    }
    return counts;
}

std::string dimension_name(int dim) { return "H" + std::to_string(dim); }

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr int outer = 20;       // the page's margin
constexpr int plot_side = 480;  // the square of a plot
constexpr int title_dot = 2;    // titles, names and the legend
constexpr int title_height = 7 * title_dot;
constexpr int never_gap = 22;    // from the title to the line of endless classes, and on
constexpr int legend_line = 30;  // the height of a line of the legend
constexpr int most_columns = 3;  // panels side by side

// Places the legend's items left to right from x, in lines that wrap at
// `right`, and gives the bottom of the last line.
class legend_flow {
public:
    legend_flow(scene& s, int x, int y, int right) : s_(s), left_(x), x_(x), y_(y), right_(right) {}

    void item(int width) {
        if (x_ > left_ && x_ + width > right_) x_ = left_, y_ += legend_line;
    }
    void put_mark(int dim, double radius, std::uint64_t classes, enum mark::kind kind) {
        const int r = static_cast<int>(std::ceil(radius));
        item(2 * r + 1);
        s_.marks.push_back({x_ + r, y_ + legend_line / 2, radius, dim, classes, kind, 0, 0});
        x_ += 2 * r + 7;
    }
    void put_text(const std::string& t, int gap) {
        text line{0, 0, t, title_dot, black, text::start, false, role::legend};
        item(line.length());
        line.x = x_, line.y = y_ + (legend_line - title_height) / 2;
        s_.texts.push_back(line);
        x_ += line.length() + gap;
    }
    void next_line() { x_ = left_, y_ += legend_line; }
    int bottom() const { return y_ + legend_line; }

private:
    scene& s_;
    int left_, x_, y_, right_;
};

}  // namespace

scene scene_of(const diagram& d) {
    axis a(d);
    const std::vector<point> points = points_of(d);
    std::vector<int> dims;
    std::vector<std::uint64_t> classes, distinct;
    std::uint64_t most = 1;
    for (const point& p : points) {
        if (dims.empty() || dims.back() != p.dim) {
            dims.push_back(p.dim);
            classes.push_back(0);
            distinct.push_back(0);
        }
        classes.back() += p.classes;
        ++distinct.back();
        most = std::max(most, p.classes);
    }

    // Tick labels of two-pixel dots, or of one when long values leave too
    // few of them.
    int dot = 2;
    std::vector<tick> ticks = a.ticks(dot, plot_side);
    if (ticks.size() < 3) {
        axis fine = a;
        std::vector<tick> finer = fine.ticks(1, plot_side);
        if (finer.size() > ticks.size()) ticks = std::move(finer), dot = 1, a = fine;
    }
    int widest = 0;
    for (const tick& t : ticks)
        widest = std::max(widest, static_cast<int>(t.label.size()) * 6 * dot - dot);
    const int label_height = 7 * dot;
    // The panel: the name of the death axis, the labels, the ticks, the plot,
    // room for the last label of the birth axis.
    const int plot_left = title_height + 12 + widest + 10;
    const int panel_width = plot_left + plot_side + std::max(28, widest / 2 + 12);
    const int plot_top = title_height + 2 * never_gap;
    const int panel_height = plot_top + plot_side + 10 + label_height + 12 + title_height + 24;

    const int panels = std::max<int>(1, static_cast<int>(dims.size()));
    const int columns = std::min(panels, most_columns);
    const int rows = (panels + columns - 1) / columns;

    scene s;
    s.width = 2 * outer + columns * panel_width;

    // The legend: the dimensions in their colours, then the sizes of the marks.
    legend_flow legend(s, outer, outer, s.width - outer);
    for (std::size_t i = 0; i < dims.size(); ++i) {
        legend.put_mark(dims[i], least_radius + 2, classes[i], mark::swatch);
        legend.put_text(dimension_name(dims[i]), 24);
    }
    if (dims.empty()) {
        legend.put_text("no classes", 24);
    } else {
        legend.next_line();
        legend.put_text("classes per mark:", 12);
        for (std::uint64_t n : key_counts(most)) {
            legend.put_mark(0, radius_of(n, most), n, mark::size);
            legend.put_text(std::to_string(n), 18);
        }
    }
    const int panels_top = legend.bottom() + 8;
    s.height = panels_top + rows * panel_height + outer;
    s.boxes.push_back({0, 0, s.width, s.height, paper, role::background});

    const auto place = [](double t) { return static_cast<int>(std::lround(t * (plot_side - 1))); };
    std::vector<mark> marks;
    for (int panel = 0; panel < panels; ++panel) {
        const int ox = outer + panel % columns * panel_width;
        const int oy = panels_top + panel / columns * panel_height;
        const int px = ox + plot_left, py = oy + plot_top, never_y = oy + title_height + never_gap;
        const int right = px + plot_side - 1, bottom = py + plot_side - 1;
        const bool has = !dims.empty();

        if (has)
            s.texts.push_back({px, oy,
                               dimension_name(dims[panel]) + ": " +
                                   counted(classes[panel], "class", "classes") + ", " +
                                   counted(distinct[panel], "point", "points"),
                               title_dot, black, text::start, false, role::label});
        s.triangles.push_back({px, py, plot_side, shade_grey});
        for (const tick& t : ticks) {
            const int at = place(a.where(t.value));
            s.lines.push_back({px + at, py, px + at, bottom, grid_grey, false, role::grid});
            s.lines.push_back({px, bottom - at, right, bottom - at, grid_grey, false, role::grid});
            s.lines.push_back({px + at, bottom + 2, px + at, bottom + 5, black, false, role::tick});
            s.lines.push_back({px - 6, bottom - at, px - 3, bottom - at, black, false, role::tick});
            s.texts.push_back(
                {px + at, bottom + 9, t.label, dot, black, text::middle, false, role::tick});
            s.texts.push_back({px - 9, bottom - at - label_height / 2, t.label, dot, black,
                               text::end, false, role::tick});
        }
        s.lines.push_back({px, bottom, right, py, diagonal_grey, false, role::diagonal});
        s.lines.push_back({px - 1, py - 1, right + 1, py - 1, black, false, role::frame});
        s.lines.push_back({px - 1, bottom + 1, right + 1, bottom + 1, black, false, role::frame});
        s.lines.push_back({px - 1, py - 1, px - 1, bottom + 1, black, false, role::frame});
        s.lines.push_back({right + 1, py - 1, right + 1, bottom + 1, black, false, role::frame});
        s.lines.push_back({px, never_y, right, never_y, diagonal_grey, true, role::never_line});
        s.texts.push_back({px - 9, never_y - title_height / 2, "inf", title_dot, black, text::end,
                           false, role::label});
        s.texts.push_back({px + plot_side / 2, bottom + 9 + label_height + 12, "birth", title_dot,
                           black, text::middle, false, role::label});
        s.texts.push_back({ox + title_height / 2, py + plot_side / 2, "death", title_dot, black,
                           text::middle, true, role::label});

        if (!has) continue;
        for (const point& p : points) {
            if (p.dim != dims[panel]) continue;
            const int x = px + place(a.where(p.birth));
            const int y =
                p.death == persistence_pair::never ? never_y : bottom - place(a.where(p.death));
            marks.push_back(
                {x, y, radius_of(p.classes, most), p.dim, p.classes, mark::plot, p.birth, p.death});
        }
    }
    // The largest marks first, so that the smaller ones stand on top of them.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const mark& x, const mark& y) { return x.radius > y.radius; });
    s.marks.insert(s.marks.end(), marks.begin(), marks.end());
    return s;
}

const std::uint8_t* glyph_of(char c) {
    for (const glyph& g : font)
        if (g.c == c) return g.rows;
    return blank;
}

// --- the raster ---------------------------------------------------------------

namespace {

class canvas {
public:
    explicit canvas(const scene& s)
        : picture_({std::begin(palette), std::end(palette)}, s.width, s.height, paper) {}

    // Pixel (x, y) of the scene, y down; the picture's rows count upwards.
    void put(int x, int y, int ink) {
        if (x >= 0 && x < picture_.width && y >= 0 && y < picture_.height)
            picture_
                .pixels[static_cast<std::size_t>(picture_.height - 1 - y) * picture_.width + x] =
                static_cast<std::uint8_t>(ink);
    }

    void draw(const box& b) {
        for (int y = b.y; y < b.y + b.height; ++y)
            for (int x = b.x; x < b.x + b.width; ++x) put(x, y, b.ink);
    }
    void draw(const lower_triangle& t) {
        for (int y = 0; y < t.side; ++y)
            for (int x = t.side - 1 - y; x < t.side; ++x) put(t.x + x, t.y + y, t.ink);
    }
    void draw(const line& l) {
        const int dx = l.x1 > l.x0 ? 1 : l.x1 < l.x0 ? -1 : 0;
        const int dy = l.y1 > l.y0 ? 1 : l.y1 < l.y0 ? -1 : 0;
        const int steps = std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0));
        for (int t = 0; t <= steps; ++t)
            if (!l.dashed || t / 4 % 2 == 0) put(l.x0 + t * dx, l.y0 + t * dy, l.ink);
    }

    // A mark in three passes over all of them, so that every rim and every
    // centre shows above the insides of the larger marks around it.
    enum class part { inside, rim, centre };
    void draw(const mark& m, part which) {
        const bool grey = m.kind == mark::size;
        const int inside = grey ? grid_grey : tint_ink(m.dim);
        const int outside = grey ? black : full_ink(m.dim);
        if (which == part::centre) return put(m.x, m.y, outside);
        const double reach = (m.radius + 0.5) * (m.radius + 0.5);
        const auto in = [&](int x, int y) { return x * x + y * y <= reach; };
        const int r = static_cast<int>(std::ceil(m.radius)) + 1;
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                if (!in(x, y)) continue;
                const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
                if (which == part::inside || edge)
                    put(m.x + x, m.y + y, which == part::inside ? inside : outside);
            }
    }

    void draw(const text& t) {
        const int run = t.length();
        int start = t.at == text::start ? t.x : t.at == text::middle ? t.x - run / 2 : t.x - run;
        if (t.upward) start = t.y + run / 2;  // the bottom of the run, read upwards
        for (std::size_t i = 0; i < t.s.size(); ++i) {
            const std::uint8_t* rows = glyph_of(t.s[i]);
            const int along = static_cast<int>(i) * 6 * t.dot;
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b) {
                    if (!(rows[r] >> (4 - b) & 1)) continue;
                    for (int u = 0; u < t.dot; ++u)
                        for (int v = 0; v < t.dot; ++v) {
                            const int a = along + b * t.dot + u, across = r * t.dot + v;
                            if (t.upward)
                                put(t.x - 7 * t.dot / 2 + across, start - a, t.ink);
                            else
                                put(start + a, t.y + across, t.ink);
                        }
                }
        }
    }

    palette_picture take() { return std::move(picture_); }

private:
    palette_picture picture_;
};

}  // namespace

}  // namespace drawing

palette_picture picture_of(const diagram& d) {
    using namespace drawing;
    const scene s = scene_of(d);
    canvas c(s);
    for (const box& b : s.boxes) c.draw(b);
    for (const lower_triangle& t : s.triangles) c.draw(t);
    for (const line& l : s.lines) c.draw(l);
    for (const canvas::part which : {canvas::part::inside, canvas::part::rim, canvas::part::centre})
        for (const mark& m : s.marks) c.draw(m, which);
    for (const text& t : s.texts) c.draw(t);
    return c.take();
}

std::optional<picture_format> picture_format_of(const std::string& name) {
    const std::string file = name.substr(name.rfind('/') + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string extension = file.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "bmp") return picture_format::bmp;
    if (extension == "png") return picture_format::png;
    if (extension == "svg") return picture_format::svg;
    return std::nullopt;
}

void write_picture(std::ostream& out, const diagram& d, picture_format format) {
    switch (format) {
    case picture_format::bmp: write_bmp(out, picture_of(d)); return;
    case picture_format::png: write_png(out, picture_of(d)); return;
    case picture_format::svg: write_svg(out, d); return;
    }
}

}  // namespace vormel
