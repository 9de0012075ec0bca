/*
 * Prints a message on standard output and an assertion-style line on standard error, then aborts,
 * so a call never returns.
 */
#include "avltree.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void avltree_fatal(int line) {
    std::cout << '\n' << "Error AVLtree : get_max of an empty tree." << std::endl;
    // Reported like a failed assertion, whatever NDEBUG says.
    std::fprintf(stderr, "vormel: avltree.h:%d: %s: Assertion `false' failed.\n", line,
                 line == 124 ? "AVLtree::get_min" : "AVLtree::get_max");
    std::fflush(stderr);
    std::abort();
}
