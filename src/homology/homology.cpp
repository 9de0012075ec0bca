#include "homology.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "betti_in_a_box.h"
#include "chain_complex.h"
#include "checked_arithmetic.h"
#include "smith_form.h"

namespace vormel {
namespace {

// The matrix without the entries of the given rows.
void leave_out_rows(smith_form::matrix& m, const std::vector<bool>& rows) {
    std::size_t kept = 0;
    for (std::size_t j = 0; j < m.columns(); ++j) {
        const std::size_t first = m.start[j], last = m.start[j + 1];
        m.start[j] = kept;
        for (std::size_t k = first; k < last; ++k)
            if (!rows[m.entries[k].row]) m.entries[kept++] = m.entries[k];
    }
    m.start.back() = kept;
    m.entries.resize(kept);
}

// H_d = Z^(c_d - r_d - r_{d+1}) + the invariant factors > 1 of the boundary
// of dimension d+1, where r_d is the rank of the boundary of dimension d.
// The boundaries are put in Smith form from the bottom up: a cell whose column
// cancelled by a unit pivot leaves the next boundary without changing its form.
homology groups_of(chain_complex complex) {
    const int n = static_cast<int>(complex.cells.size()) - 1;
    homology h;
    h.groups.resize(static_cast<std::size_t>(n) + 1);
    h.groups[0].rank = complex.components;
    std::vector<long long> rank(static_cast<std::size_t>(n) + 2, 0);
    std::vector<bool> cancelled;
    for (int d = 2; d <= n; ++d) {
        smith_form::matrix boundary = std::move(complex.boundaries[d]);
        if (!cancelled.empty()) leave_out_rows(boundary, cancelled);
        smith_form form = smith_form::of(std::move(boundary));
        rank[d] = form.rank;
        h.groups[d - 1].torsion = std::move(form.torsion);
        cancelled = std::move(form.unit_pivot);
    }
    for (int d = 1; d <= n; ++d)
        h.groups[d].rank = static_cast<long long>(complex.cells[d]) - rank[d] - rank[d + 1];
    return h;
}

}  // namespace

// A coefficient or count that would not fit is met deep in the arithmetic,
// and thrown from there to here.
result<homology> homology_of(const cellset& set, thread_count threads) {
    const refusal not_closed{
        refusal_kind::declined_operand,
        "The homology is computed only for closed sets: take the closed hull first.",
        framing::headed};
    try {
        if (set.embedding >= 1 && set.embedding <= 3) {
            for (int d = 0; d <= set.embedding; ++d)
                if (set.count(d) > UINT32_MAX) throw overflow::too_many_cells();
            homology h;
            switch (betti_in_a_box(set, h, threads)) {
            case box_outcome::done: return h;
            case box_outcome::not_closed: return not_closed;
            case box_outcome::too_sparse: break;
            }
        }
        chain_complex complex(set);
        if (!complex.closed) return not_closed;
        return groups_of(std::move(complex));
    } catch (const overflow& beyond) {
        return refusal{refusal_kind::overflow,
                       std::string("Impossible to compute the homology: ") + beyond.what() + "."};
    }
}

void homology::write(std::ostream& out) const {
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

}  // namespace vormel
