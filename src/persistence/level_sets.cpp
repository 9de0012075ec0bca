// The filtrations of a grid beyond the sublevel one: superlevel, and wrapped
// along some axes.
//
// A superlevel filtration is the sublevel filtration of the values reversed.
// The complement of a key reverses the order of the keys exactly, so that a
// cell that takes the least of the reversed values around it takes the
// greatest of the values themselves (for points the least of its vertices),
// and cells of one value enter in the same order by dimension and place. The
// pairs are then those of the reversed values, each value put back: NaN and
// -inf never enter, as NaN and +inf never enter below a threshold.

#include <algorithm>
#include <string>
#include <utility>

#include "grid_pairs.h"
#include "persistence.h"

namespace vormel {

namespace {

// Each value's key reversed, and what never enters above a threshold marked
// absent (NaN's key reversed would come first).
void reverse_values(value_grid& grid) {
    for (std::size_t i = 0; i < grid.values.size(); ++i) {
        if (!enters_from_above(grid.values[i], grid.format)) {
            if (grid.absent.empty()) grid.absent.assign(grid.values.size(), false);
            grid.absent[i] = true;
        }
        grid.values[i] = ~grid.values[i];
    }
}

// The pairs of the reversed values with each value put back: the values
// increasing again and the births and deaths renumbered to match. The pairs
// keep their order, which is the order of the superlevel filtration.
void put_values_back(diagram& d) {
    d.sets = level_sets::superlevel;
    if (d.values.empty()) return;
    std::reverse(d.values.begin(), d.values.end());
    for (std::uint64_t& k : d.values) k = ~k;
    const std::uint32_t last = static_cast<std::uint32_t>(d.values.size() - 1);
    for (persistence_pair& pair : d.pairs) {
        pair.birth = last - pair.birth;
        if (pair.death != persistence_pair::never) pair.death = last - pair.death;
    }
}

}  // namespace

result<diagram> persistence_of(value_grid grid, construction how,
                               const filtration_options& options, std::uint32_t p,
                               thread_count threads, progress& shown, element_indices elements) {
    if (!options.periodic.empty() && options.periodic.size() != grid.shape.size())
        return refusal{refusal_kind::declined_operand,
                       "Impossible to compute the persistence: the grid has " +
                           std::to_string(grid.shape.size()) + " axes, and " +
                           std::to_string(options.periodic.size()) +
                           (options.periodic.size() == 1 ? " flag tells" : " flags tell") +
                           " which wrap."};
    const bool superlevel = options.sets == level_sets::superlevel;
    if (superlevel) reverse_values(grid);
    result<diagram> made =
        pairs_with_unit_axes(std::move(grid), how, options.periodic, p, threads, shown, elements);
    if (made && superlevel) put_values_back(*made);
    return made;
}

result<diagram> persistence_of(value_grid grid, construction how, std::uint32_t p,
                               thread_count threads, progress& shown, element_indices elements) {
    return pairs_with_unit_axes(std::move(grid), how, {}, p, threads, shown, elements);
}

}  // namespace vormel
