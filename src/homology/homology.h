#ifndef VORMEL_HOMOLOGY_H
#define VORMEL_HOMOLOGY_H

#include <iosfwd>
#include <vector>

#include "cellset.h"
#include "refusal.h"

namespace vormel {

// The integral homology groups H_0 ... H_n of a closed set of embedding
// number n, each a free part and a torsion part.
struct homology {
    struct group {
        long long rank = 0;              // the free part is Z^rank
        std::vector<long long> torsion;  // the invariant factors > 1, increasing, repeats kept
    };
    std::vector<group> groups;  // H_0 .. H_n: n + 1 groups

    // One line per dimension d = 0..n, each ended by '\n': "H<d> = " and
    // then "0" for the trivial group, or the free part ("Z", "Z^r") and one
    // "Z/t" per torsion coefficient, joined by " + ".
    void write(std::ostream& out) const;
};

// The homology of a closed set, computed exactly. Every facet is looked up
// on the way, so a set that is not closed needs no test beforehand: it is
// refused with "Error" and "The homology is computed only for closed sets:
// take the closed hull first.". So is a set whose coefficients or counts
// would not fit the program's integers, with "Impossible to compute the
// homology: <reason>.". Sets of one to three axes whose box is not large next
// to their cells have free groups, fixed by their Betti numbers, and are
// computed from those. Embedding number 0 has one group, H_0: Z for the one
// cell there is, the empty cell, and 0 for the empty set. The bitmap's work is
// split over the threads given, the groups the same on any number.
result<homology> homology_of(const cellset& set, thread_count threads = thread_count::one());

}  // namespace vormel

#endif
