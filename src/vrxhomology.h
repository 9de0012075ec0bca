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

    // The homology of a closed set, computed exactly. Precondition: the set
    // is closed (the caller tests it). std::nullopt, after one line on
    // std::cout "Impossible to compute the homology: <reason>.", when a
    // coefficient or count would not fit the program's integers, or when a
    // facet is found missing ("the set is not closed"). Prints nothing
    // otherwise. Embedding number 0 has one group, H_0: Z for the one cell
    // there is, the empty cell, and 0 for the empty set.
    static std::optional<VRXhomology> of(const VRXflatcells& closed);

    // One line per dimension d = 0..n, each ended by '\n': "H<d> = " and
    // then "0" for the trivial group, or the free part ("Z", "Z^r") and one
    // "Z/t" per torsion coefficient, joined by " + ".
    void write(std::ostream& out) const;
};

#endif
