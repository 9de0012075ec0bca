#include "vrxhomology.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "vrxchaincomplex.h"
#include "vrxoverflow.h"
#include "vrxsmithform.h"

namespace {

// H_d = Z^(c_d - r_d - r_{d+1}) + the invariant factors > 1 of the boundary
// of dimension d+1, where r_d is the rank of the boundary of dimension d.
// The boundaries are put in Smith form from the bottom up: a cell whose column
// cancelled by a unit pivot leaves the next boundary without changing its form.
VRXhomology homology_of(VRXchaincomplex complex) {
    const int n = static_cast<int>(complex.cells.size()) - 1;
    VRXhomology h;
    h.groups.resize(static_cast<std::size_t>(n) + 1);
    h.groups[0].rank = complex.components;
    std::vector<long long> rank(static_cast<std::size_t>(n) + 2, 0);
    std::vector<bool> cancelled;
    for (int d = 2; d <= n; ++d) {
        std::vector<VRXsmithform::column> columns = std::move(complex.boundaries[d]);
        if (!cancelled.empty())
            for (VRXsmithform::column& c : columns)
                c.erase(
                    std::remove_if(c.begin(), c.end(),
                                   [&](const VRXsmithform::entry& e) { return cancelled[e.row]; }),
                    c.end());
        VRXsmithform form = VRXsmithform::of(complex.cells[d - 1], std::move(columns));
        rank[d] = form.rank;
        h.groups[d - 1].torsion = std::move(form.torsion);
        cancelled = std::move(form.unit_pivot);
    }
    for (int d = 1; d <= n; ++d)
        h.groups[d].rank = static_cast<long long>(complex.cells[d]) - rank[d] - rank[d + 1];
    return h;
}

}  // namespace

std::optional<VRXhomology> VRXhomology::of(const VRXflatcells& closed) {
    try {
        return homology_of(VRXchaincomplex(closed));
    } catch (const VRXoverflow& refusal) {
        std::cout << "Impossible to compute the homology: " << refusal.what() << "." << std::endl;
    } catch (const std::invalid_argument& refusal) {
        std::cout << "Impossible to compute the homology: " << refusal.what() << "." << std::endl;
    }
    return std::nullopt;
}

void VRXhomology::write(std::ostream& out) const {
    for (std::size_t d = 0; d < groups.size(); ++d) {
        const group& g = groups[d];
        out << 'H' << d << " = ";
        const char* join = "";
        if (g.rank > 0) {
            out << 'Z';
            if (g.rank > 1) out << '^' << g.rank;
            join = " + ";
        }
        for (long long t : g.torsion) {
            out << join << "Z/" << t;
            join = " + ";
        }
        if (g.rank == 0 && g.torsion.empty()) out << '0';
        out << '\n';
    }
}
