// The commands: their words, inputs, help pages and operations.

#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "help_texts.h"
#include "persistence.h"
#include "vrxcommand.h"
#include "vrxhomology.h"

namespace {

using set = VRXrepresentableset;
using result = std::optional<VRXoutcome>;
using faceoperator = VRXrepresentableset::faceoperator;
constexpr VRXcommand::result a_set = VRXcommand::result::set;

// The outcome of an operation that gives a set, or refuses.
result of(std::optional<set> made) {
    if (!made) return std::nullopt;
    return VRXoutcome{std::move(*made), std::nullopt};
}

result identity(set& x, const set&, const VRXrunsettings&) { return of(std::move(x)); }
result set_union(set& x, const set& y, const VRXrunsettings&) { return of(x.set_union(y)); }
result intersection(set& x, const set& y, const VRXrunsettings&) {
    return of(x.set_intersection(y));
}
result disjoint_union(set& x, const set& y, const VRXrunsettings&) {
    return of(x.set_disjointunion(y));
}
result free_faces(set& x, const set&, const VRXrunsettings&) {
    return of(x.try_faces(faceoperator::free));
}
result proper_faces(set& x, const set&, const VRXrunsettings&) {
    return of(x.try_faces(faceoperator::proper));
}
result maximal_faces(set& x, const set&, const VRXrunsettings&) {
    return of(x.try_faces(faceoperator::maximal));
}
result boundary(set& x, const set&, const VRXrunsettings&) {
    return of(x.try_faces(faceoperator::boundary));
}

// For the cubical form the cells of dimension k of a closed set are shown as
// the cubes they are: closed.
result cells_of_dimension(set& x, const set&, const VRXrunsettings& settings) {
    set cells = x.get_elemcelldimk(settings.dimvalue);
    if (settings.cubical && x.isclosed() && !cells.closedhull_inplace()) return std::nullopt;
    return of(std::move(cells));
}

result open_hull(set& x, const set&, const VRXrunsettings&) { return of(x.try_openhull()); }
result closed_hull(set& x, const set&, const VRXrunsettings&) {
    if (!x.closedhull_inplace()) return std::nullopt;
    return of(std::move(x));
}

// The groups as text; the picture is that of X itself.
result homology(set& x, const set&, const VRXrunsettings&) {
    const std::optional<VRXhomology> groups = x.get_homology();
    if (!groups) return std::nullopt;
    std::ostringstream text;
    groups->write(text);
    return VRXoutcome{std::move(x), text.str()};
}

// The pairs as text, shown for the set they tell of, with their diagram as
// the picture when one is asked for; a refusal's lines are printed here.
result pairs(std::variant<vormel::diagram, vormel::refusal> made, set shown,
             const VRXrunsettings& settings) {
    if (const vormel::refusal* refused = std::get_if<vormel::refusal>(&made)) {
        for (const std::string& line : refused->lines) std::cout << line << std::endl;
        return std::nullopt;
    }
    auto d = std::make_shared<const vormel::diagram>(std::get<vormel::diagram>(std::move(made)));
    VRXoutcome outcome{std::move(shown), std::nullopt};
    if (settings.saveimage) outcome.picture.emplace(vormel::picture_of(*d));
    outcome.listing = [d](std::ostream& out) { vormel::write(out, *d); };
    return outcome;
}

// A set file: every cell at 0.
result persistence(set& x, const set&, const VRXrunsettings& settings) {
    std::variant<vormel::diagram, vormel::refusal> made =
        vormel::persistence_of(x.flat(), settings.prime);
    return pairs(std::move(made), std::move(x), settings);
}

// A picture or an array: the values on the top cells, or with -V on the points.
// The grid's values are given up to the computation.
result grid_persistence(vormel::value_grid& x, const VRXrunsettings& settings) {
    const vormel::construction how =
        settings.pointvalues ? vormel::construction::points : vormel::construction::top_cells;
    const int axes = static_cast<int>(x.shape.size());
    return pairs(vormel::persistence_of(std::move(x), how, settings.prime), set(axes), settings);
}

// In the order of the command numbers.
const VRXcommand commands[] = {
    {0, {nullptr, nullptr, nullptr}, 1, false, help0, a_set, identity},
    {1, {"UNIO", "unio", "Unio"}, 2, false, help1, a_set, set_union},
    {2, {"INTE", "inte", "Inte"}, 2, false, help2, a_set, intersection},
    {3, {"DISJ", "disj", "Disj"}, 2, false, help3, a_set, disjoint_union},
    {4, {"FREE", "free", "Free"}, 1, false, help4, a_set, free_faces},
    {5, {"PROP", "prop", "Prop"}, 1, false, help5, a_set, proper_faces},
    {6, {"MAXI", "maxi", "Maxi"}, 1, false, help6, a_set, maximal_faces},
    {7, {"TOPO", "topo", "Topo"}, 1, false, help7, a_set, boundary},
    {8, {"GETD", "getd", "Getd"}, 1, true, help8, a_set, cells_of_dimension},
    {9, {"OPEN", "open", "Open"}, 1, false, help9, a_set, open_hull},
    {10, {"CLOS", "clos", "Clos"}, 1, false, help10, a_set, closed_hull},
    {11, {"HOMO", "homo", "Homo"}, 1, false, help11, VRXcommand::result::text, homology},
    {12, {"PERS", "pers", "Pers"}, 1, false, help12, VRXcommand::result::text, persistence,
     grid_persistence},
};

}  // namespace

const VRXcommand* VRXcommand::matching(const std::string& prefix) {
    for (const VRXcommand& c : commands)
        for (const char* form : c.forms)
            if (form && prefix == form) return &c;
    return nullptr;
}

const VRXcommand* VRXcommand::numbered(int number) {
    if (number < 0 || number > last()) return nullptr;
    return &commands[number];
}

int VRXcommand::last() { return static_cast<int>(std::size(commands)) - 1; }
