#ifndef SET_TEXT_H
#define SET_TEXT_H

// Sets written the way the program lists them, for readable test tables:
// cell_of("(0,1) x (2)"), set_of(2, {"(0) x (0)", "(0,1) x (0)"}), cells_of(set);
// and what an operation prints on standard output: printed([&] { ... }).

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "vrxrepresentableset.h"

inline VRXelementarycell cell_of(const std::string& text) {
    std::vector<int> coordinate;
    std::vector<bool> single;
    std::size_t i = 0;
    while ((i = text.find('(', i)) != std::string::npos) {
        const std::size_t close = text.find(')', i);
        const std::string inside = text.substr(i + 1, close - i - 1);
        const std::size_t comma = inside.find(',');
        coordinate.push_back(std::atoi(inside.c_str()));
        single.push_back(comma == std::string::npos);
        i = close;
    }
    std::unique_ptr<bool[]> flags(new bool[single.size() + 1]);
    for (std::size_t a = 0; a < single.size(); ++a) flags[a] = single[a];
    return VRXelementarycell(static_cast<int>(coordinate.size()), coordinate.data(), flags.get());
}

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

// The cells of a set, or of a list of their texts, as a set of texts.
inline std::set<std::string> as_set(const std::vector<std::string>& cells) {
    return {cells.begin(), cells.end()};
}
inline std::set<std::string> as_set(const VRXrepresentableset& s) { return as_set(cells_of(s)); }

#endif
