// The persistence diagram as an SVG document: the scene of the raster
// picture, shape for shape, so that both formats show the same marks at the
// same places. A pixel (x, y) of the raster is the unit square from (x, y),
// so one-pixel lines and the centres of marks stand at half units.

#include <cstdio>
#include <ostream>
#include <string>

#include "diagram_scene.h"
#include "persistence.h"

namespace vormel {

namespace {

using namespace drawing;

std::string colour_of(int ink) {
    char text[8];
    const colour& c = palette[ink];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string dimension_text(int dim) { return std::to_string(dim); }

void put(std::string& out, const box& b) {
    out += "<rect class=\"" + std::string(name_of(b.role)) + "\" x=\"" + std::to_string(b.x) +
           "\" y=\"" + std::to_string(b.y) + "\" width=\"" + std::to_string(b.width) +
           "\" height=\"" + std::to_string(b.height) + "\" fill=\"" + colour_of(b.ink) + "\"/>\n";
}

void put(std::string& out, const lower_triangle& t) {
    const std::string left = std::to_string(t.x), top = std::to_string(t.y),
                      right = std::to_string(t.x + t.side), bottom = std::to_string(t.y + t.side);
    out += "<polygon class=\"shade\" points=\"" + left + "," + bottom + " " + right + "," + top +
           " " + right + "," + bottom + "\" fill=\"" + colour_of(t.ink) + "\"/>\n";
}

void put(std::string& out, const line& l) {
    out += "<line class=\"" + std::string(name_of(l.role)) + "\" x1=\"" + number(l.x0 + 0.5) +
           "\" y1=\"" + number(l.y0 + 0.5) + "\" x2=\"" + number(l.x1 + 0.5) + "\" y2=\"" +
           number(l.y1 + 0.5) + "\" stroke=\"" + colour_of(l.ink) + "\" stroke-width=\"1\"" +
           (l.dashed ? " stroke-dasharray=\"4 4\"" : "") + "/>\n";
}

// A mark of the plot: translucent inside, so that marks that overlap show
// through each other, and its classes in a tooltip.
void put(std::string& out, const mark& m, const diagram& d) {
    const bool grey = m.kind == mark::size;
    const int inside = grey ? grid_grey : full_ink(m.dim);
    const int rim = grey ? black : full_ink(m.dim);
    const char* kind = m.kind == mark::plot ? "mark" : m.kind == mark::swatch ? "swatch" : "size";
    const bool never = m.death == persistence_pair::never;
    const std::string birth = m.kind == mark::plot ? d.value_text(m.birth) : std::string();
    const std::string death = m.kind != mark::plot ? std::string()
                              : never              ? std::string("inf")
                                                   : d.value_text(m.death);
    out += "<circle class=\"" + std::string(kind) + "\"";
    if (m.kind == mark::plot)
        out += " data-dim=\"" + dimension_text(m.dim) + "\" data-birth=\"" + escaped(birth) +
               "\" data-death=\"" + escaped(death) + "\" data-classes=\"" +
               std::to_string(m.classes) + "\"";
    out += " cx=\"" + number(m.x + 0.5) + "\" cy=\"" + number(m.y + 0.5) + "\" r=\"" +
           number(m.radius + 0.5) + "\" fill=\"" + colour_of(inside) + "\"" +
           (m.kind == mark::plot ? " fill-opacity=\"0.35\"" : "") + " stroke=\"" + colour_of(rim) +
           "\" stroke-width=\"1\"";
    if (m.kind != mark::plot) {
        out += "/>\n";
        return;
    }
    out += "><title>H" + dimension_text(m.dim) + " born " + escaped(birth) +
           (never ? ", never dies" : ", dies " + escaped(death)) + ": " +
           std::to_string(m.classes) + (m.classes == 1 ? " class" : " classes") +
           "</title></circle>\n";
}

// Glyphs of 7 dots are as tall as the capitals of a font of 10 dots; a
// monospaced font's advance is 0.6 of its size, the raster's 6 dots.
void put(std::string& out, const text& t) {
    const int size = 10 * t.dot;
    const char* anchor = t.at == text::start ? "start" : t.at == text::middle ? "middle" : "end";
    const int baseline = t.upward ? t.x + 7 * t.dot / 2 : t.y + 7 * t.dot;
    out += "<text class=\"" + std::string(name_of(t.role)) + "\"";
    if (t.upward)
        out += " x=\"" + std::to_string(-t.y) + "\" y=\"" + std::to_string(baseline) +
               "\" transform=\"rotate(-90)\"";
    else
        out += " x=\"" + std::to_string(t.x) + "\" y=\"" + std::to_string(baseline) + "\"";
    out += " font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
           colour_of(t.ink) + "\">" + escaped(t.s) + "</text>\n";
}

}  // namespace

void write_svg(std::ostream& out, const diagram& d) {
    const scene s = scene_of(d);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        std::to_string(s.width) + "\" height=\"" + std::to_string(s.height) + "\" viewBox=\"0 0 " +
        std::to_string(s.width) + " " + std::to_string(s.height) +
        "\" font-family=\"DejaVu Sans Mono, monospace\">\n"
        "<title>persistence diagram</title>\n";
    for (const box& b : s.boxes) put(text, b);
    for (const lower_triangle& t : s.triangles) put(text, t);
    for (const line& l : s.lines) put(text, l);
    for (const mark& m : s.marks) {
        put(text, m, d);
        // A listing of millions of marks goes out a piece at a time.
        if (text.size() > (std::size_t{1} << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    for (const struct text& t : s.texts) put(text, t);
    text += "</svg>\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace vormel
