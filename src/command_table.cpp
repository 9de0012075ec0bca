// The commands: their words, inputs, help pages and operations.

#include <iterator>
#include <optional>
#include <utility>

#include "help_texts.h"
#include "vrxcommand.h"

namespace {

using set = VRXrepresentableset;
using result = std::optional<VRXrepresentableset>;
using faceoperator = VRXrepresentableset::faceoperator;

// Moves the caller's set into the result instead of copying it, so x must not be read afterwards
// as if it still held its cells. The second set is ignored.
result identity(set& x, const set&, const VRXrunsettings&) { return std::move(x); }
result set_union(set& x, const set& y, const VRXrunsettings&) { return x.set_union(y); }
result intersection(set& x, const set& y, const VRXrunsettings&) { return x.set_intersection(y); }
result disjoint_union(set& x, const set& y, const VRXrunsettings&) {
    return x.set_disjointunion(y);
}
result free_faces(set& x, const set&, const VRXrunsettings&) {
    return x.try_faces(faceoperator::free);
}
result proper_faces(set& x, const set&, const VRXrunsettings&) {
    return x.try_faces(faceoperator::proper);
}
result maximal_faces(set& x, const set&, const VRXrunsettings&) {
    return x.try_faces(faceoperator::maximal);
}
result boundary(set& x, const set&, const VRXrunsettings&) {
    return x.try_faces(faceoperator::boundary);
}

// For the cubical form the cells of dimension k of a closed set are shown as
// the cubes they are: closed.
result cells_of_dimension(set& x, const set&, const VRXrunsettings& settings) {
    set cells = x.get_elemcelldimk(settings.dimvalue);
    // The closedness test is on x, not on the extracted cells. When x is closed, the hull adds
    // only faces x already has; when it is not, the cells stay as they are, so an interval (0,1)
    // stored without its endpoints stays open.
    if (settings.cubical && x.isclosed() && !cells.closedhull_inplace()) return std::nullopt;
    return cells;
}

result open_hull(set& x, const set&, const VRXrunsettings&) { return x.try_openhull(); }
result closed_hull(set& x, const set&, const VRXrunsettings&) {
    // The hull is built in x itself, so the caller's set changes; failure becomes an empty result.
    if (!x.closedhull_inplace()) return std::nullopt;
    // x is a reference, so without the move this would copy the whole set.
    return std::move(x);
}

// In the order of the command numbers.
const VRXcommand commands[] = {
    {0, {nullptr, nullptr, nullptr}, 1, false, help0, identity},
    {1, {"UNIO", "unio", "Unio"}, 2, false, help1, set_union},
    {2, {"INTE", "inte", "Inte"}, 2, false, help2, intersection},
    {3, {"DISJ", "disj", "Disj"}, 2, false, help3, disjoint_union},
    {4, {"FREE", "free", "Free"}, 1, false, help4, free_faces},
    {5, {"PROP", "prop", "Prop"}, 1, false, help5, proper_faces},
    {6, {"MAXI", "maxi", "Maxi"}, 1, false, help6, maximal_faces},
    {7, {"TOPO", "topo", "Topo"}, 1, false, help7, boundary},
    {8, {"GETD", "getd", "Getd"}, 1, true, help8, cells_of_dimension},
    {9, {"OPEN", "open", "Open"}, 1, false, help9, open_hull},
    {10, {"CLOS", "clos", "Clos"}, 1, false, help10, closed_hull},
};

}  // namespace

// Despite the parameter's name, the whole string must equal a listed form: "unio" matches, "union"
// and "UNIo" do not. Null forms are skipped before the comparison, so command 0 can only be
// reached through numbered().
const VRXcommand* VRXcommand::matching(const std::string& prefix) {
    for (const VRXcommand& c : commands)
        for (const char* form : c.forms)
            if (form && prefix == form) return &c;
    return nullptr;
}

// The number is used directly as the table index, so each row's position must equal its command
// number.
const VRXcommand* VRXcommand::numbered(int number) {
    if (number < 0 || number > last()) return nullptr;
    return &commands[number];
}

// Derived from the table's size, so 11 rows give 10 and an added row raises the bound in
// numbered().
int VRXcommand::last() { return static_cast<int>(std::size(commands)) - 1; }
