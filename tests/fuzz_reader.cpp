// Fuzz target of the set file reader.
//
// Each input is read as a set file. Whatever the reader makes of it, the
// target checks what must hold and calls abort() when it does not:
//  - a refused text leaves the set as it was and prints one well-formed error
//    report; an accepted one prints nothing;
//  - the same text in the other form (type letter and brackets swapped) is
//    refused with the same report, or read as the closed hull of its cells;
//  - an accepted set written in the representable form, and when closed in
//    the cubical form, reads back to the same set;
//  - for small sets the hulls, the dimension filter and the four face
//    operators agree with their definitions and with each other.
//
// Built with libFuzzer as fuzz_reader (scripts/fuzz), and with the replay main
// below as fuzz_replay, which the test suite runs over tests/fuzz_corpus and
// tests/fuzz_findings.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "brute_force.h"
#include "fuzz_support.h"
#include "grid_file.h"
#include "jxtextfile.h"
#include "vrxrepresentableset.h"

namespace {

// Inputs above this size are ignored: longer texts only slow the fuzzer down.
constexpr std::size_t max_input = 64 * 1024;
// Hulls are computed only up to this many cells (counted with repeats).
constexpr std::uint64_t max_hull = 20000;
// The operators are checked on sets up to this size ...
constexpr int max_checked_cells = 2000;
constexpr int max_checked_embedding = 6;
// ... and compared with the brute force referee up to this size.
constexpr int max_refereed_cells = 150;

using fuzzing::fail;
using fuzzing::require;

using fuzzing::console;

// What a set holds before a read: embedding number 0, which no set file can
// declare, and the empty cell, so a refused read that clears the set shows.
VRXrepresentableset marker() {
    VRXrepresentableset s;
    s.insert(VRXelementarycell());
    return s;
}

struct reading {
    VRXrepresentableset set;
    std::string printed;
    bool accepted;
};

reading read_text(const std::string& text, console& out) {
    reading r{marker(), std::string(), false};
    std::istringstream in(text);
    r.set.read(in);
    r.printed = out.take();
    r.accepted = r.set != marker();
    if (!r.accepted) require(r.set == marker(), "a refused read changed the set", text);
    return r;
}

int count_lines(const std::string& text) {
    int n = 1;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

bool starts_with(const std::string& s, const std::string& prefix, std::size_t& at) {
    if (s.compare(at, prefix.size(), prefix) != 0) return false;
    at += prefix.size();
    return true;
}

// A decimal line number at `at`, followed by `end`; 0 when there is none.
long line_number(const std::string& s, std::size_t& at, const std::string& end) {
    long n = 0;
    std::size_t digits = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && digits < 12) {
        n = n * 10 + (s[at++] - '0');
        ++digits;
    }
    if (digits == 0 || !starts_with(s, end, at)) return 0;
    return n;
}

const char* const explanation_a =
    " -!- Before anything else, we need to know the type of the set.\n";
const char* const explanation_b = " -!- The type of the set is not valid.\n";
const char* const explanation_c = " -!- The input file need to precise the space dimension.\n";
const char* const explanation_d = " -!- The space dimension is not valid.\n";
const char* const explanation_e = " -!- We should have a coordinate '[' here.\n";
const char* const explanation_f = " -!- The coordinate is not ok.\n";
const char* const hull_refused =
    "Impossible to read the cubical set with all its faces: it could hold more than 2147483647 "
    "cells.\n";

// The console text of a refused read: the scanner's line for a missing phrase,
// then the two report lines naming a line of the input.
bool is_error_report(const std::string& printed, int lines) {
    if (printed == hull_refused) return true;
    std::size_t at = 0;
    long scanner_line = 0;
    const char* expected = nullptr;
    if (starts_with(printed, "Error (line ", at)) {
        scanner_line = line_number(printed, at, "): \"");
        if (starts_with(printed, "Type of set :\" expected.\n", at))
            expected = explanation_a;
        else if (starts_with(printed, "Space Dimension\" expected.\n", at))
            expected = explanation_c;
        else
            return false;
        if (scanner_line < 1) return false;
    }
    if (!starts_with(printed, " -!- Error in line ", at)) return false;
    const long line = line_number(printed, at, ".\n");
    if (line < 1 || line > lines) return false;
    if (expected != nullptr)
        return line == scanner_line && printed.compare(at, std::string::npos, expected) == 0;
    for (const char* e : {explanation_b, explanation_d, explanation_e, explanation_f})
        if (printed.compare(at, std::string::npos, e) == 0) return true;
    return false;
}

void require_report(const reading& r, const std::string& text) {
    if (r.accepted)
        require(r.printed.empty(), "an accepted read printed something",
                text + "\n--\n" + r.printed);
    else
        require(is_error_report(r.printed, count_lines(text)),
                "a refused read printed no proper report", text + "\n--\n" + r.printed);
}

// The place of the type letter in text, or npos when the header is refused
// before it. The scanner takes one character of lookahead from the stream and
// buffers nothing more, so the letter is the last character taken.
std::size_t type_letter_at(const std::string& text) {
    std::istringstream in(text);
    JXtextfile scan(in);
    if (scan.readphrase("Type of set :") != 0) return std::string::npos;
    const int c = scan.checkchar();
    if (c != 'R' && c != 'r' && c != 'C' && c != 'c') return std::string::npos;
    const std::streamoff after = in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    require(
        after >= 1 && static_cast<unsigned char>(text[static_cast<std::size_t>(after - 1)]) == c,
        "the scanner holds more than one character of lookahead", text);
    return static_cast<std::size_t>(after - 1);
}

bool is_cubical_letter(char c) { return c == 'C' || c == 'c'; }

// text in the given form: the type letter changed and every bracket after it
// swapped for the other kind, which changes nothing else for the reader.
std::string in_form(const std::string& text, std::size_t letter, bool cubical) {
    if (is_cubical_letter(text[letter]) == cubical) return text;
    std::string out = text;
    out[letter] = cubical ? 'C' : 'R';
    for (std::size_t i = letter + 1; i < out.size(); ++i) {
        switch (out[i]) {
        case '(': out[i] = '['; break;
        case ')': out[i] = ']'; break;
        case '[': out[i] = '('; break;
        case ']': out[i] = ')'; break;
        default: break;
        }
    }
    return out;
}

std::uint64_t power_of_three(int e, std::uint64_t cap) {
    std::uint64_t p = 1;
    for (int i = 0; i < e && p <= cap; ++i) p *= 3;
    return p;
}

// The sum over the cells of 3^d (closed hull, faces) or 3^(n-d) (open hull,
// cofaces), saturated just above cap.
std::uint64_t hull_bound(const VRXrepresentableset& x, bool faces, std::uint64_t cap) {
    std::uint64_t total = 0;
    x.cells.visit([&](const VRXelementarycell& c) {
        if (total > cap) return;
        total += power_of_three(faces ? c.dimension : x.embedding - c.dimension, cap);
    });
    return total;
}

std::string text_of_set(const VRXrepresentableset& x) {
    std::ostringstream out;
    x.write(out, 0);
    return out.str();
}

bool is_subset(const VRXrepresentableset& a, const VRXrepresentableset& b) {
    return a.embedding == b.embedding && b.contains(a);
}

bool has_cells_of_dimension_only(const VRXrepresentableset& x, int k) {
    bool only = true;
    x.cells.visit([&](const VRXelementarycell& c) { only = only && c.dimension == k; });
    return only;
}

bool has_point_at_an_end(const VRXrepresentableset& x) {
    bool found = false;
    x.cells.visit([&](const VRXelementarycell& c) {
        for (int i = 0; i < c.embedding; ++i)
            if (c.singlepoint[i] && (c.coordinate[i] == INT_MIN || c.coordinate[i] == INT_MAX))
                found = true;
    });
    return found;
}

// The hull built by the recursive member, one cell at a time.
VRXrepresentableset hull_by_cells(const VRXrepresentableset& x, bool faces) {
    VRXrepresentableset r(x);
    x.cells.visit([&](const VRXelementarycell& c) {
        if (faces)
            r.closedhull(0, c);
        else
            r.openhull(0, c);
    });
    return r;
}

// The representable form of an accepted set reads back to it.
void check_representable_round_trip(const VRXrepresentableset& x, console& out) {
    const std::string form0 = text_of_set(x);
    require(out.take().empty(), "writing the representable form printed something");
    const std::string head =
        "Type of set : R\nSpace Dimension : " + std::to_string(x.embedding) +
        "\n; Number of elementary cell : " + std::to_string(x.get_numberelemcell()) + "\n";
    require(form0.compare(0, head.size(), head) == 0 &&
                count_lines(form0) == 4 + x.get_numberelemcell(),
            "the representable form has the wrong header or line count", form0);
    const reading back0 = read_text(form0, out);
    require(back0.accepted && back0.printed.empty() && back0.set == x,
            "the representable form does not read back to the set", form0);

    std::ostringstream other;
    x.write(other, 2);
    x.write(other, -1);
    require(other.str().empty() && out.take().empty(), "an unknown form wrote something");
}

// The cubical form of a closed set reads back to it; any other set is refused.
void check_cubical_round_trip(const VRXrepresentableset& x, bool closed, console& out) {
    std::ostringstream form1;
    x.write(form1, 1);
    const std::string printed = out.take();
    if (!closed) {
        require(printed == "ERROR\n" && form1.str().empty(),
                "the cubical form of a set that is not closed", text_of_set(x));
        return;
    }
    const std::string text = form1.str();
    require(printed.empty(), "writing the cubical form of a closed set printed something", text);
    const std::string head = "Type of set : C\nSpace Dimension : " + std::to_string(x.embedding) +
                             "\n; Number of elements : ";
    require(text.compare(0, head.size(), head) == 0 && text.back() != '\n',
            "the cubical form has the wrong header or ends with a line end", text);
    const reading back = read_text(text, out);
    require(back.accepted && back.printed.empty() && back.set == x,
            "the cubical form does not read back to the set", text_of_set(x) + "\n--\n" + text);
}

// The face operators of a set that is not closed refuse it.
void check_refused_faces(const VRXrepresentableset& x, console& out) {
    const std::string notices[] = {
        "Error\nThe operator get_properfaces is applied only for closed figures\n",
        "Error\nThe operator freefaces is applied only for closed figures\n",
        "Error\nThe operator boundarytopo is applied only for closed figures\n",
        "Error\nThe operator boundarytopo is applied only for closed figures\n",
    };
    const VRXrepresentableset results[] = {x.get_properfaces(), x.get_freefaces(),
                                           x.get_maximalfaces(), x.get_topologicalbound()};
    // Each operator prints its own notice, in call order.
    const std::string printed = out.take();
    require(printed == notices[0] + notices[1] + notices[2] + notices[3],
            "a face operator did not refuse a set that is not closed",
            text_of_set(x) + "\n--\n" + printed);
    for (const VRXrepresentableset& r : results)
        require(r == VRXrepresentableset(x.embedding), "a refused face operator gave a set",
                text_of_set(x));
}

void check_faces(const VRXrepresentableset& x, console& out) {
    const VRXrepresentableset proper = x.get_properfaces();
    const VRXrepresentableset maximal = x.get_maximalfaces();
    const VRXrepresentableset free = x.get_freefaces();
    const VRXrepresentableset bound = x.get_topologicalbound();
    const std::string text = text_of_set(x);
    require(out.take().empty(), "a face operator printed on a closed set", text);
    require(proper.set_intersection(maximal).isempty() && proper.set_union(maximal) == x,
            "proper and maximal faces do not split the set", text);
    require(proper.isclosed() && free.isclosed() && bound.isclosed(),
            "proper faces, free faces or boundary are not closed", text);
    require(is_subset(free, proper) && is_subset(free, bound) && is_subset(bound, x),
            "free faces, boundary and set are not nested", text);
    if (x.get_numberelemcell() <= max_refereed_cells) {
        require(maximal == brute::maximalfaces(x), "maximal faces differ from their definition",
                text);
        require(free == brute::freefaces(x), "free faces differ from their definition", text);
        require(bound == brute::topologicalbound(x), "boundary differs from its definition", text);
    }
}

// The operators on a small accepted set.
void check_operators(const VRXrepresentableset& x, bool closed, console& out) {
    const std::string text = text_of_set(x);
    const int n = x.embedding;

    const VRXrepresentableset hull = x.closedhull();
    require(out.take().empty(), "the closed hull of a set read printed something", text);
    require(is_subset(x, hull) && hull.isclosed() && hull.closedhull() == hull,
            "the closed hull does not hold the set or is not closed", text);
    require(hull == hull_by_cells(x, true), "the closed hull differs from the faces cell by cell",
            text);
    require(VRXrepresentableset(x).closedhull() == hull,
            "the closed hull of a given-up set differs", text);
    require(closed == (hull == x), "isclosed disagrees with the closed hull", text);

    if (hull_bound(x, false, max_hull) <= max_hull) {
        const VRXrepresentableset open = x.openhull();
        const std::string printed = out.take();
        if (has_point_at_an_end(x)) {
            require(open == VRXrepresentableset(n) &&
                        printed ==
                            "Impossible to compute the open hull: a cell would need a coordinate "
                            "outside -2147483648..2147483647.\n",
                    "the open hull of a point at the end of the range", text + "\n--\n" + printed);
        } else {
            require(printed.empty(), "the open hull printed something", text + "\n--\n" + printed);
            require(is_subset(x, open) && open == hull_by_cells(x, false),
                    "the open hull differs from the cofaces cell by cell", text);
            require(open.openhull() == open, "the open hull is not idempotent", text);
        }
    }

    VRXrepresentableset layers(n);
    for (int k = -1; k <= n + 1; ++k) {
        const VRXrepresentableset layer = x.get_elemcelldimk(k);
        require(
            layer.embedding == n && has_cells_of_dimension_only(layer, k) && is_subset(layer, x),
            "the cells of one dimension are wrong", text);
        layers.insert(layer);
    }
    require(layers == x, "the layers of the dimensions do not make the set", text);

    if (x.isempty()) {
        const VRXrepresentableset results[] = {x.get_properfaces(), x.get_freefaces(),
                                               x.get_maximalfaces(), x.get_topologicalbound()};
        for (const VRXrepresentableset& r : results)
            require(r == x, "a face operator changed the empty set", text);
        require(out.take().empty(), "a face operator printed on the empty set", text);
    } else if (closed) {
        check_faces(x, out);
    } else {
        check_refused_faces(x, out);
    }
}

// Pictures and arrays have fuzz targets of their own; read as sets they are
// accepted silently and closed, or refused with the decoder's two lines (or
// the refusal of their closed hull), the set left as it was.
void check_picture_or_array(const std::string& bytes, console& out) {
    const reading r = read_text(bytes, out);
    if (r.accepted) {
        require(r.printed.empty() && r.set.isclosed(), "a picture or array read wrongly", bytes);
        return;
    }
    std::size_t at = 0, lines = 0;
    for (char c : r.printed) lines += c == '\n' ? 1 : 0;
    const bool report = starts_with(r.printed, " -!- Error in the ", at) && lines == 2 &&
                        r.printed.find("\n -!- ") != std::string::npos;
    const bool refused = r.printed.rfind("Impossible to read the ", 0) == 0 && lines == 1;
    require(report || refused, "a refused picture or array printed no proper report", r.printed);
}

void run(const std::string& text) {
    console out;
    const auto* first = reinterpret_cast<const unsigned char*>(text.data());
    if (vormel::grid_file::sniff(first, text.size()) != vormel::grid_file::kind::text)
        return check_picture_or_array(text, out);
    reading original{marker(), std::string(), false};
    const std::size_t letter = type_letter_at(text);
    out.take();
    if (letter == std::string::npos) {
        original = read_text(text, out);
        require(!original.accepted, "a text refused in its header was read", text);
        require_report(original, text);
        return;
    }

    // The representable twin lists the very cells that the cubical one closes.
    const bool cubical = is_cubical_letter(text[letter]);
    const std::string as_r = in_form(text, letter, false);
    const reading r = read_text(as_r, out);
    require_report(r, as_r);
    const std::uint64_t bound = r.accepted ? hull_bound(r.set, true, INT_MAX) : 0;
    if (bound > max_hull && bound <= static_cast<std::uint64_t>(INT_MAX)) {
        if (cubical) return;  // too many faces to read it here
        original = r;
    } else {
        const std::string as_c = in_form(text, letter, true);
        const reading c = read_text(as_c, out);
        if (!r.accepted)
            require(!c.accepted && c.printed == r.printed, "the two forms are refused differently",
                    as_r + "\n--\n" + r.printed + "\n--\n" + c.printed);
        else if (bound > static_cast<std::uint64_t>(INT_MAX))
            require(!c.accepted && c.printed == hull_refused,
                    "a cubical set of too many faces was not refused", as_c + "\n--\n" + c.printed);
        else
            require(c.accepted && c.printed.empty() && c.set == r.set.closedhull() &&
                        out.take().empty(),
                    "the cubical form is not the closed hull of the representable one", as_c);
        original = cubical ? c : r;
    }
    if (!original.accepted) return;

    const VRXrepresentableset& x = original.set;
    const VRXrepresentableset before(x);
    check_representable_round_trip(x, out);
    const bool closed = x.isclosed();
    require(!cubical || closed, "a cubical set read is not closed", text);
    check_cubical_round_trip(x, closed, out);
    if (x.get_numberelemcell() <= max_checked_cells && x.embedding <= max_checked_embedding &&
        hull_bound(x, true, max_hull) <= max_hull)
        check_operators(x, closed, out);
    require(x == before, "an operation changed its operand", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) return 0;
    run(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifdef VORMEL_FUZZ_REPLAY
#include "fuzz_replay_main.h"
#endif
