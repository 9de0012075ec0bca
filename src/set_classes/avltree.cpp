#include "avltree.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// The lines of avltree.h that the assertion report names for each request.
constexpr int get_max_line = 115;
constexpr int get_min_line = 124;

}  // namespace

void avltree_fatal(avltree_request request) {
    // Both requests share one text on standard output.
    std::cout << '\n' << "Error AVLtree : get_max of an empty tree." << std::endl;
    const bool min = request == avltree_request::get_min;
    // Reported like a failed assertion, whatever NDEBUG says.
    std::fprintf(stderr, "vormel: avltree.h:%d: %s: Assertion `false' failed.\n",
                 min ? get_min_line : get_max_line, min ? "AVLtree::get_min" : "AVLtree::get_max");
    std::fflush(stderr);
    std::abort();
}
