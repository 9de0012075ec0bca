#ifndef CLASS_TEXT_H
#define CLASS_TEXT_H

// The sets of set_text.h as cells and sets of the classes, for their tests:
// cell_of("(0,1) x (2)"), set_of(2, {"(0) x (0)", "(0,1) x (0)"}), cells_of(set).

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "set_text.h"
#include "vrxrepresentableset.h"

inline VRXelementarycell cell_of(const std::string& text) {
    const std::vector<vormel::key> axes = axes_of(text);
    std::vector<int> coordinate;
    std::unique_ptr<bool[]> single(new bool[axes.size() + 1]);
    for (std::size_t a = 0; a < axes.size(); ++a) {
        coordinate.push_back(vormel::cellset::coordinate_of(axes[a]));
        single[a] = !vormel::cellset::is_open(axes[a]);
    }
    return VRXelementarycell(static_cast<int>(coordinate.size()), coordinate.data(), single.get());
}

// Cells of another embedding number are left out, as insert leaves them.
inline VRXrepresentableset set_of(int n, const std::vector<std::string>& cells) {
    VRXrepresentableset s(n);
    for (const std::string& c : cells) s.insert(cell_of(c));
    return s;
}

inline std::string text_of(const VRXelementarycell& c) {
    std::ostringstream out;
    out << c;
    return out.str();
}

// The cells of a set in increasing order, in their text form.
inline std::vector<std::string> cells_of(const VRXrepresentableset& s) {
    std::vector<std::string> out;
    s.cells.visit([&](const VRXelementarycell& c) { out.push_back(text_of(c)); });
    return out;
}

inline std::set<std::string> as_set(const VRXrepresentableset& s) { return as_set(cells_of(s)); }

#endif
