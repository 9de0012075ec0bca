// The commands: their words, inputs, help pages and operations.

#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include <unistd.h>

#include "command.h"
#include "help_texts.h"
#include "homology.h"
#include "operations.h"
#include "persistence.h"

namespace {

using set = vormel::cellset;
using result = vormel::result<vormel::outcome>;
using vormel::face_operator;
constexpr vormel::command::result a_set = vormel::command::result::set;

// The outcome of an operation that gives a set, or its refusal.
result of(vormel::result<set> made) {
    if (!made) return made.why();
    return vormel::outcome{std::move(*made), std::nullopt};
}
result of(set made) { return vormel::outcome{std::move(made), std::nullopt}; }

result identity(set& x, const set&, const vormel::run_settings&) { return of(std::move(x)); }
result set_union(set& x, const set& y, const vormel::run_settings& settings) {
    return of(vormel::set_union(x, y, settings.threads));
}
result intersection(set& x, const set& y, const vormel::run_settings& settings) {
    return of(vormel::set_intersection(x, y, settings.threads));
}
result disjoint_union(set& x, const set& y, const vormel::run_settings& settings) {
    return of(vormel::disjoint_union(x, y, settings.threads));
}
result free_faces(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::faces(std::move(x), face_operator::free, settings.threads));
}
result proper_faces(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::faces(std::move(x), face_operator::proper, settings.threads));
}
result maximal_faces(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::faces(std::move(x), face_operator::maximal, settings.threads));
}
result boundary(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::faces(std::move(x), face_operator::boundary, settings.threads));
}

// For the cubical form the cells of dimension k of a closed set are shown as
// the cubes they are: closed.
result cells_of_dimension(set& x, const set&, const vormel::run_settings& settings) {
    set cells = vormel::cells_of_dimension(x, settings.dimvalue);
    if (settings.cubical && vormel::is_closed(x, settings.threads))
        return of(vormel::closed_hull(std::move(cells), settings.threads));
    return of(std::move(cells));
}

result open_hull(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::open_hull(x, settings.threads));
}
result closed_hull(set& x, const set&, const vormel::run_settings& settings) {
    return of(vormel::closed_hull(std::move(x), settings.threads));
}

// The groups as text; the picture is that of X itself.
result homology(set& x, const set&, const vormel::run_settings& settings) {
    const vormel::result<vormel::homology> groups = vormel::homology_of(x, settings.threads);
    if (!groups) return groups.why();
    std::ostringstream text;
    groups->write(text);
    return vormel::outcome{std::move(x), text.str()};
}

// The pairs as text, shown for the set they tell of, with their diagram as
// the picture when one is asked for.
result pairs(vormel::result<vormel::diagram> made, set shown,
             const vormel::run_settings& settings) {
    if (!made) return made.why();
    auto d = std::make_shared<const vormel::diagram>(std::move(*made));
    vormel::outcome outcome{std::move(shown), std::nullopt};
    if (settings.saveimage)
        outcome.picture = [d](std::ostream& out, vormel::picture_format format) {
            vormel::write_picture(out, *d, format);
        };
    const vormel::thread_count threads = settings.threads;
    outcome.listing = [d, threads](std::ostream& out) { vormel::write(out, *d, threads); };
    return outcome;
}

vormel::level_sets level_sets_of(const vormel::run_settings& settings) {
    return settings.superlevel ? vormel::level_sets::superlevel : vormel::level_sets::sublevel;
}

// A set file: every cell at 0, with -s as well (the classes then never die
// toward -inf). The run refuses -w for it before.
result persistence(set& x, const set&, const vormel::run_settings& settings) {
    vormel::result<vormel::diagram> made =
        vormel::persistence_of(x, settings.prime, level_sets_of(settings));
    return pairs(std::move(made), std::move(x), settings);
}

// A picture or an array: the values on the top cells, or with -V on the points;
// with -s the superlevel filtration, with -w wrapped along the axes given (the
// run has checked them). The grid's values are given up to the computation.
result grid_persistence(vormel::value_grid& x, const vormel::run_settings& settings) {
    const vormel::construction how =
        settings.pointvalues ? vormel::construction::points : vormel::construction::top_cells;
    const int axes = static_cast<int>(x.shape.size());
    vormel::result<std::vector<bool>> wraps = vormel::wrapped_axes(settings, x.shape.size());
    if (!wraps) return wraps.why();
    const vormel::filtration_options options{level_sets_of(settings), std::move(*wraps)};
    // The course of a long run on standard error, cleared before the pairs are shown.
    vormel::result<vormel::diagram> made = [&] {
        vormel::terminal_progress shown(STDERR_FILENO);
        return vormel::persistence_of(std::move(x), how, options, settings.prime,
                                      settings.threads, shown);
    }();
    return pairs(std::move(made), set(axes), settings);
}

// In the order of the command numbers.
const vormel::command commands[] = {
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
    {11,
     {"HOMO", "homo", "Homo"},
     1,
     false,
     help11,
     vormel::command::result::text,
     homology,
     nullptr,
     true},
    {12,
     {"PERS", "pers", "Pers"},
     1,
     false,
     help12,
     vormel::command::result::text,
     persistence,
     grid_persistence,
     true},
};

}  // namespace

const vormel::command* vormel::command::matching(const std::string& prefix) {
    for (const vormel::command& c : commands)
        for (const char* form : c.forms)
            if (form && prefix == form) return &c;
    return nullptr;
}

const vormel::command* vormel::command::numbered(int number) {
    if (number < 0 || number > last()) return nullptr;
    return &commands[number];
}

int vormel::command::last() { return static_cast<int>(std::size(commands)) - 1; }
