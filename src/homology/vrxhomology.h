#ifndef VRXHOMOLOGY_H
#define VRXHOMOLOGY_H

#include <iosfwd>
#include <optional>
#include <vector>

#include "vrxflatcells.h"

// The integral homology groups H_0 ... H_n of a closed set of embedding
// number n, each a free part and a torsion part.
class VRXhomology {
public:
    struct group {
        long long rank = 0;              // the free part is Z^rank
        std::vector<long long> torsion;  // the invariant factors > 1, increasing, repeats kept
    };
    std::vector<group> groups;  // H_0 .. H_n: n + 1 groups

    // The homology of a closed set, computed exactly. Every facet is looked
    // up on the way, so a set that is not closed needs no test beforehand:
    // it gets std::nullopt after the lines "Error" and "The homology is
    // computed only for closed sets: take the closed hull first." on
    // std::cout. So does a set whose coefficients or counts would not fit
    // the program's integers, after one line "Impossible to compute the
    // homology: <reason>.". Prints nothing otherwise. Embedding number 0 has
    // one group, H_0: Z for the one cell there is, the empty cell, and 0 for
    // the empty set.
    static std::optional<VRXhomology> of(const VRXflatcells& set);

    // One line per dimension d = 0..n, each ended by '\n': "H<d> = " and
    // then "0" for the trivial group, or the free part ("Z", "Z^r") and one
    // "Z/t" per torsion coefficient, joined by " + ".
    void write(std::ostream& out) const;
};

#endif
