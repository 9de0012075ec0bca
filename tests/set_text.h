#ifndef SET_TEXT_H
#define SET_TEXT_H

// Sets written the way the program lists them, for readable test tables, in
// the working form: axes_of("(0,1) x (2)"), cellset_of(2, {"(0) x (0)",
// "(0,1) x (0)"}), cells_of(set); and what an operation prints on standard
// output: printed([&] { ... }).

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "console.h"

// The axes of a cell in its text form, "(k)" a point and "(k,k+1)" an
// interval, one per factor.
inline std::vector<vormel::key> axes_of(const std::string& text) {
    std::vector<vormel::key> axes;
    std::size_t i = 0;
    while ((i = text.find('(', i)) != std::string::npos) {
        const std::size_t close = text.find(')', i);
        const std::string inside = text.substr(i + 1, close - i - 1);
        const int k = std::atoi(inside.c_str());
        axes.push_back(inside.find(',') == std::string::npos ? vormel::cellset::point(k)
                                                             : vormel::cellset::interval(k));
        i = close;
    }
    return axes;
}

// The set of embedding number n of the given cells, each of n factors.
inline vormel::cellset cellset_of(int n, const std::vector<std::string>& cells) {
    vormel::cellset s(n);
    for (const std::string& c : cells) {
        const std::vector<vormel::key> axes = axes_of(c);
        if (static_cast<int>(axes.size()) != n) std::abort();  // a typo in a table
        s.push_row(axes.data());
    }
    s.normalize();
    return s;
}

// The text form of a cell given as n axes.
inline std::string text_of(const vormel::key* axes, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        const int k = vormel::cellset::coordinate_of(axes[i]);
        if (i > 0) text += " x ";
        text += "(" + std::to_string(k);
        if (vormel::cellset::is_open(axes[i])) text += "," + std::to_string(k + 1LL);
        text += ")";
    }
    return text;
}

// The cells of a set in increasing order (by dimension, then in the cell
// order), in their text form.
inline std::vector<std::string> cells_of(const vormel::cellset& s) {
    std::vector<std::string> out;
    const std::size_t n = static_cast<std::size_t>(s.embedding);
    for (int d = 0; d <= s.top() && n > 0; ++d) {
        const std::vector<vormel::key> rows = s.rows(d);
        for (std::size_t j = 0; j < rows.size(); j += n)
            out.push_back(text_of(&rows[j], s.embedding));
    }
    return out;
}

// The cells of a set, or of a list of their texts, as a set of texts.
inline std::set<std::string> as_set(const std::vector<std::string>& cells) {
    return {cells.begin(), cells.end()};
}
inline std::set<std::string> as_set(const vormel::cellset& s) { return as_set(cells_of(s)); }

#endif
