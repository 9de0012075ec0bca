#ifndef GRID_READING_H
#define GRID_READING_H

// A picture or array read with standard output caught, as the fuzz targets
// and the tests of the readers take it.

#include <iostream>
#include <string>
#include <utility>

#include "cellset.h"
#include "console.h"
#include "grid_file.h"
#include "refusal.h"

// What a read made, or (ok false) the report the program prints for its
// refusal: the text and a line end. printed holds whatever the read itself
// printed first, which should be nothing.
template <class T>
struct caught_read {
    bool ok = false;
    std::string printed;
    T made{};
};

// read() returns a vormel::result<T>; it is called with std::cout caught.
template <class T, class Read>
caught_read<T> read_caught(Read&& read) {
    caught_read<T> r;
    CoutCapture out;
    vormel::result<T> got = read();
    r.ok = static_cast<bool>(got);
    if (got)
        r.made = std::move(*got);
    else
        std::cout << got.why().text << (got.why().text.empty() ? "" : "\n");
    r.printed = out.str();
    return r;
}

// A picture or array of kind k read as its unit cubes.
inline caught_read<vormel::cellset> read_cubes(std::istream& in, vormel::grid_file::kind k) {
    return read_caught<vormel::cellset>([&] { return vormel::grid_file::read(in, k); });
}

#endif
