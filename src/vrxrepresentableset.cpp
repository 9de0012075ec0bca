#include "vrxrepresentableset.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jxtextfile.h"
#include "vrxflatcells.h"

namespace {

using cell_tree = AVLtree<VRXelementarycell>;

// Lines of the set operations, each ended and flushed like every message.
void say(const char* line) { std::cout << line << std::endl; }

// Builds a tree from cells met in increasing order.
cell_tree tree_of(const std::vector<const VRXelementarycell*>& sorted) {
    cell_tree tree;
    std::size_t i = 0;
    tree.assign_sorted(static_cast<int>(sorted.size()), [&]() { return *sorted[i++]; });
    return tree;
}

// The most cells a set can count.
constexpr std::size_t max_cells = INT_MAX;

// The machine's memory, from /proc/meminfo where there is one; 0 when unknown.
std::size_t machine_memory() {
    static const std::size_t bytes = [] {
        std::ifstream in("/proc/meminfo");
        std::string name;
        std::size_t kilobytes = 0;
        while (in >> name >> kilobytes) {
            if (name == "MemTotal:") return kilobytes * 1024;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::size_t{0};
    }();
    return bytes;
}

// The most cells a result of embedding number n may have: what a set can
// count, and what fits the machine's memory in the flat rows a result is
// computed in (8n bytes a cell) together with the tree it is then held in
// (about 64 + 5n).
std::size_t cell_limit(int n) {
    const std::size_t memory = machine_memory();
    if (memory == 0) return max_cells;
    return std::min(max_cells, memory / (64 + 13 * static_cast<std::size_t>(n)));
}

// The line of a result that could pass `limit` cells (cell_limit(n) or less).
void too_large(const char* what, std::size_t limit) {
    if (limit >= max_cells) {
        std::cout << "Impossible to " << what << ": it could hold more than " << max_cells
                  << " cells." << std::endl;
        return;
    }
    std::cout << "Impossible to " << what << ": it could need more than the "
              << machine_memory() / (1024 * 1024) << " MB of memory of this machine." << std::endl;
}

// The hull of x within the limits of a set and of the machine. The bounds
// refuse at once what cannot fit (an upper bound above the count a set can
// hold, a lower bound above the machine); the rest is refused while it is
// made, before a layer that could pass the limit.
bool hull_within(const VRXflatcells& x, bool closed, const char* what, VRXflatcells& hull) {
    const std::size_t most =
        closed ? x.closure_bound(max_cells + 1) : x.openhull_bound(max_cells + 1);
    const std::size_t least =
        closed ? x.closure_least(max_cells + 1) : x.openhull_least(max_cells + 1);
    const std::size_t limit = most > max_cells ? max_cells : cell_limit(x.embedding);
    if (most <= limit) {
        hull = closed ? x.closure() : x.openhull();
        return true;
    }
    if (most <= max_cells && least <= limit &&
        (closed ? x.closure_within(limit, hull) : x.openhull_within(limit, hull)))
        return true;
    too_large(what, limit);
    return false;
}

}  // namespace

// --- construction, comparison, membership -----------------------------------

VRXrepresentableset::VRXrepresentableset() : embedding(0) {}

VRXrepresentableset::VRXrepresentableset(int n) : embedding(n) {
    if (n < 0) {
        say("ERROR");
        embedding = 0;
    }
}

VRXrepresentableset::VRXrepresentableset(const VRXflatcells& flat) : embedding(flat.embedding) {
    flat.to_tree(cells);
}

VRXflatcells VRXrepresentableset::flat() const { return VRXflatcells::of(cells, embedding); }

VRXrepresentableset& VRXrepresentableset::operator=(const VRXrepresentableset& other) {
    if (this == &other) return *this;
    embedding = other.embedding;
    cells = other.cells;
    return *this;
}

VRXrepresentableset& VRXrepresentableset::operator=(VRXrepresentableset&& other) noexcept {
    if (this == &other) return *this;
    embedding = other.embedding;
    cells = std::move(other.cells);
    return *this;
}

bool VRXrepresentableset::operator==(const VRXrepresentableset& other) const {
    return embedding == other.embedding && cells == other.cells;
}

bool VRXrepresentableset::operator!=(const VRXrepresentableset& other) const {
    return !(*this == other);
}

bool VRXrepresentableset::contains(const VRXelementarycell& cell) const {
    return cell.embedding == embedding && cells.contains(cell);
}

bool VRXrepresentableset::contains(const VRXrepresentableset& other) const {
    return other.embedding == embedding && cells.contains(other.cells);
}

int VRXrepresentableset::get_numberelemcell() const { return cells.get_numberofdata(); }

bool VRXrepresentableset::isempty() const { return get_numberelemcell() == 0; }

VRXelementarycell VRXrepresentableset::get_min() const { return cells.get_min(); }

VRXelementarycell VRXrepresentableset::get_max() const { return cells.get_max(); }

// --- modification --------------------------------------------------------------

void VRXrepresentableset::insert(const VRXelementarycell& cell) {
    if (cell.embedding == embedding) cells.insert(cell);
}

void VRXrepresentableset::insert(const VRXrepresentableset& other) {
    if (other.embedding == embedding) cells.insert(other.cells);
}

void VRXrepresentableset::remove(const VRXelementarycell& cell) {
    if (cell.embedding == embedding) cells.remove(cell);
}

void VRXrepresentableset::remove(const VRXrepresentableset& other) {
    if (other.embedding == embedding) cells.remove(other.cells);
}

void VRXrepresentableset::empty() { cells.empty_tree(); }

// --- bounding box ----------------------------------------------------------------

int* VRXrepresentableset::get_coordmin() const {
    if (isempty()) return nullptr;
    const int n = embedding;
    int* low = new int[n];
    std::fill(low, low + n, INT_MAX);
    cells.visit([&](const VRXelementarycell& c) {
        for (int i = 0; i < n; ++i) low[i] = std::min(low[i], c.coordinate[i]);
    });
    return low;
}

int* VRXrepresentableset::get_coordmax() const {
    if (isempty()) return nullptr;
    const int n = embedding;
    int* high = new int[n];
    std::fill(high, high + n, INT_MIN);
    cells.visit([&](const VRXelementarycell& c) {
        for (int i = 0; i < n; ++i) {
            // An interval at INT_MAX has no representable upper end; it stays INT_MAX.
            const int upper = c.singlepoint[i] || c.coordinate[i] == INT_MAX ? c.coordinate[i]
                                                                             : c.coordinate[i] + 1;
            high[i] = std::max(high[i], upper);
        }
    });
    return high;
}

// --- set algebra -------------------------------------------------------------

VRXrepresentableset VRXrepresentableset::set_union(const VRXrepresentableset& b) const {
    VRXrepresentableset result(*this);
    result.insert(b);
    return result;
}

VRXrepresentableset VRXrepresentableset::set_minus(const VRXrepresentableset& b) const {
    VRXrepresentableset result(*this);
    result.remove(b);
    return result;
}

VRXrepresentableset VRXrepresentableset::set_intersection(const VRXrepresentableset& b) const {
    VRXrepresentableset result(embedding);
    if (b.embedding != embedding) return result;
    // The cells of this set that b contains, met in increasing order.
    std::vector<const VRXelementarycell*> common;
    cells.visit_common(b.cells, [&](const VRXelementarycell& c) { common.push_back(&c); });
    result.cells = tree_of(common);
    return result;
}

VRXrepresentableset VRXrepresentableset::set_disjointunion(const VRXrepresentableset& b) const {
    VRXrepresentableset u = set_union(b);
    u.remove(set_intersection(b));
    return u;
}

// --- hulls, dimension filter, re-embedding --------------------------------------

namespace {

// The closed hull of a set's cells, or a refusal when it cannot be held.
bool closure_of(const VRXflatcells& x, VRXflatcells& hull) {
    if (x.has_interval_at_top()) {
        say("Impossible to compute the closed hull: a face would need a coordinate "
            "above 2147483647.");
        return false;
    }
    return hull_within(x, true, "compute the closed hull", hull);
}

}  // namespace

VRXrepresentableset VRXrepresentableset::closedhull() const {
    if (embedding == 0 || isempty()) return *this;
    VRXflatcells hull;
    if (!closure_of(flat(), hull)) return VRXrepresentableset(embedding);
    return VRXrepresentableset(hull);
}

void VRXrepresentableset::closedhull_inplace() {
    if (embedding == 0 || isempty()) return;
    const VRXflatcells x = flat();
    VRXflatcells hull;
    if (!closure_of(x, hull)) {
        empty();
        return;
    }
    // The hull holds the set: equal sizes mean the set was closed already.
    if (hull.size() == x.size()) return;
    empty();
    *this = VRXrepresentableset(hull);
}

VRXrepresentableset VRXrepresentableset::openhull() const {
    if (embedding == 0 || isempty()) return *this;
    VRXflatcells x = flat();
    if (x.has_point_at_an_end()) {
        say("Impossible to compute the open hull: a cell would need a coordinate "
            "outside -2147483648..2147483647.");
        return VRXrepresentableset(embedding);
    }
    VRXflatcells hull;
    if (!hull_within(x, false, "compute the open hull", hull))
        return VRXrepresentableset(embedding);
    return VRXrepresentableset(hull);
}

VRXrepresentableset VRXrepresentableset::get_elemcelldimk(int k) const {
    if (isempty()) return *this;
    VRXrepresentableset result(embedding);
    // Cells come by increasing dimension: stop at the first one above k.
    std::vector<const VRXelementarycell*> chosen;
    cells.visit_while([&](const VRXelementarycell& c) {
        if (c.dimension == k) chosen.push_back(&c);
        return c.dimension <= k;
    });
    result.cells = tree_of(chosen);
    return result;
}

VRXrepresentableset VRXrepresentableset::inclusion(int n) const {
    if (n <= embedding) {
        std::cout << "Error" << std::endl;
        std::cout << "The new embedding number must be greater than the embedding number "
                     "of the set, which is "
                  << embedding << "." << std::endl;
        return *this;
    }
    VRXrepresentableset result(n);
    if (isempty()) return result;
    // Appending the same point axes keeps the cell order.
    std::vector<int> coordinate(n, 0);
    std::unique_ptr<bool[]> flags(new bool[n]);
    bool* singlepoint = flags.get();
    std::fill(singlepoint, singlepoint + n, true);
    std::vector<VRXelementarycell> widened;
    widened.reserve(get_numberelemcell());
    cells.visit([&](const VRXelementarycell& c) {
        std::copy(c.coordinate, c.coordinate + embedding, coordinate.begin());
        std::copy(c.singlepoint, c.singlepoint + embedding, singlepoint);
        widened.emplace_back(n, coordinate.data(), singlepoint);
    });
    std::size_t i = 0;
    result.cells.assign_sorted(static_cast<int>(widened.size()),
                               [&]() { return std::move(widened[i++]); });
    return result;
}

void VRXrepresentableset::closedhull(int axis, VRXelementarycell cell) {
    if (axis >= embedding) {
        insert(cell);
        return;
    }
    if (cell.singlepoint[axis]) {
        closedhull(axis + 1, cell);
        return;
    }
    const int k = cell.coordinate[axis];
    closedhull(axis + 1, cell);
    VRXelementarycell low(cell);
    low.modify_coordinate(axis, k, true);
    closedhull(axis + 1, low);
    // The upper end of an interval at INT_MAX is not representable: no such face.
    if (k == INT_MAX) return;
    VRXelementarycell high(cell);
    high.modify_coordinate(axis, k + 1, true);
    closedhull(axis + 1, high);
}

void VRXrepresentableset::openhull(int axis, VRXelementarycell cell) {
    if (axis >= embedding) {
        insert(cell);
        return;
    }
    if (!cell.singlepoint[axis]) {
        openhull(axis + 1, cell);
        return;
    }
    const int k = cell.coordinate[axis];
    openhull(axis + 1, cell);
    // Intervals that would leave the 32-bit range are not cells.
    if (k != INT_MIN) {
        VRXelementarycell below(cell);
        below.modify_coordinate(axis, k - 1, false);
        openhull(axis + 1, below);
    }
    if (k != INT_MAX) {
        VRXelementarycell above(cell);
        above.modify_coordinate(axis, k, false);
        openhull(axis + 1, above);
    }
}

// --- faces and topological boundary -------------------------------------------
//
// For a closed set X a cell is a proper face of some cell exactly when it is a
// facet of some cell, so the number of cofacets (cells of X having it as a
// facet) decides everything:
//   proper faces:  at least one cofacet;   maximal cells: none;
//   free faces:    the closure of the cells with exactly one cofacet, which
//                  are the cells met as a proper face of exactly one maximal
//                  cell, or faces of such cells;
//   boundary:      the free faces and the closure of the maximal cells of
//                  dimension below n.

bool VRXrepresentableset::isclosed() const {
    if (isempty()) return true;
    const VRXflatcells x = flat();
    return !x.has_interval_at_top() && x.is_closed();
}

namespace {

const char* const properfaces_notice =
    "The operator get_properfaces is applied only for closed figures";
const char* const freefaces_notice = "The operator freefaces is applied only for closed figures";
const char* const boundary_notice = "The operator boundarytopo is applied only for closed figures";

enum class faces { proper, free, maximal, boundary };

// One pass over the cofacet counts of a closed set; false when not closed.
bool face_set(const VRXflatcells& x, faces which, VRXflatcells& result) {
    VRXflatcells::row_counts counts;
    if (!x.cofacet_counts(counts)) return false;
    const int n = x.embedding;
    switch (which) {
    case faces::proper: result = x.select(counts, [](int c, int) { return c >= 1; }); break;
    case faces::maximal: result = x.select(counts, [](int c, int) { return c == 0; }); break;
    case faces::free: result = x.select(counts, [](int c, int) { return c == 1; }).closure(); break;
    case faces::boundary:
        result =
            x.select(counts, [n](int c, int d) { return c == 1 || (c == 0 && d < n); }).closure();
        break;
    }
    return true;
}

}  // namespace

VRXrepresentableset VRXrepresentableset::face_operator(int which, const char* notice) const {
    if (isempty()) return *this;
    VRXflatcells result;
    if (!face_set(flat(), static_cast<faces>(which), result)) {
        say("Error");
        say(notice);
        return VRXrepresentableset(embedding);
    }
    return VRXrepresentableset(result);
}

VRXrepresentableset VRXrepresentableset::get_properfaces() const {
    return face_operator(static_cast<int>(faces::proper), properfaces_notice);
}

VRXrepresentableset VRXrepresentableset::get_freefaces() const {
    return face_operator(static_cast<int>(faces::free), freefaces_notice);
}

VRXrepresentableset VRXrepresentableset::get_maximalfaces() const {
    return face_operator(static_cast<int>(faces::maximal), boundary_notice);
}

VRXrepresentableset VRXrepresentableset::get_topologicalbound() const {
    return face_operator(static_cast<int>(faces::boundary), boundary_notice);
}

// --- set files ---------------------------------------------------------------

namespace {

// Output of the set writer, gathered into large blocks: the bytes are those of
// writing piece by piece, without a flush per line.
class text_out {
public:
    explicit text_out(std::ostream& out) : out_(out) {}
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;
    ~text_out() {
        drain();
        out_.flush();
    }

    text_out& operator<<(const char* text) {
        for (; *text; ++text) put(*text);
        return *this;
    }
    text_out& operator<<(char c) {
        put(c);
        return *this;
    }
    text_out& operator<<(long long value) {
        if (size_ + 24 > sizeof buffer_) drain();
        size_ = static_cast<std::size_t>(
            std::to_chars(buffer_ + size_, buffer_ + sizeof buffer_, value).ptr - buffer_);
        return *this;
    }

private:
    void put(char c) {
        if (size_ == sizeof buffer_) drain();
        buffer_[size_++] = c;
    }
    void drain() {
        out_.write(buffer_, static_cast<std::streamsize>(size_));
        size_ = 0;
    }

    std::ostream& out_;
    char buffer_[1 << 16];
    std::size_t size_ = 0;
};

// One axis as written: (k) or (k,k+1), [k] or [k,k+1].
void write_axis(text_out& out, int k, bool single, char open, char close) {
    out << open << static_cast<long long>(k);
    if (!single) out << ',' << static_cast<long long>(k) + 1;
    out << close;
}

void read_error(int line, const char* explanation) {
    std::cout << " -!- Error in line " << line << "." << std::endl;
    std::cout << explanation << std::endl;
}

const char* const error_type_phrase =
    " -!- Before anything else, we need to know the type of the set.";
const char* const error_type_letter = " -!- The type of the set is not valid.";
const char* const error_dimension_phrase =
    " -!- The input file need to precise the space dimension.";
const char* const error_dimension = " -!- The space dimension is not valid.";
const char* const error_bracket = " -!- We should have a coordinate '[' here.";
const char* const error_coordinate = " -!- The coordinate is not ok.";

bool fits_int(long v) { return v >= INT_MIN && v <= INT_MAX; }

// The cells of a set file, read one axis at a time so that memory follows
// the input, whatever embedding number the header declares.
class cell_reader {
public:
    cell_reader(JXtextfile& scan, int n, char open, char close)
        : scan_(scan), n_(n), open_(open), close_(close) {}

    // Reads every cell to the end of the input; false after an error report.
    bool read_all() {
        std::vector<VRXflatcells::key> row;
        while (scan_.checkchar() != -1) {
            row.clear();
            for (int i = 0; i < n_; ++i) {
                VRXflatcells::key axis = 0;
                if (!read_axis(axis)) return false;
                row.push_back(axis);
                if (i < n_ - 1) {
                    if (scan_.checkchar() != 'x') return fail(error_coordinate);
                    scan_.readchar();
                }
            }
            // The layers are made with the first cell: none for an empty file,
            // whatever its header declares.
            if (!cells_) cells_.reset(new VRXflatcells(n_));
            cells_->push_row(row.data());
        }
        return true;
    }

    // The cells read, sorted and without repeats.
    VRXflatcells cells() {
        cells_->normalize();
        return std::move(*cells_);
    }

    bool empty() const { return !cells_; }

private:
    bool read_axis(VRXflatcells::key& axis) {
        if (scan_.checkchar() != open_) return fail(error_bracket);
        scan_.readchar();
        const long a = scan_.readnumber(0, 1);
        if (!fits_int(a)) return fail(error_coordinate);
        if (scan_.checkchar() == ',') {
            const long b = scan_.readnumber(0, 1);
            // The upper end must be a + 1 and fit in 32 bits as well.
            if (b != a + 1 || !fits_int(b)) return fail(error_coordinate);
            axis = VRXflatcells::interval(static_cast<int>(a));
        } else {
            axis = VRXflatcells::point(static_cast<int>(a));
        }
        if (scan_.checkchar() != close_) return fail(error_coordinate);
        scan_.readchar();
        return true;
    }

    bool fail(const char* explanation) {
        read_error(scan_.linenumber(), explanation);
        return false;
    }

    JXtextfile& scan_;
    int n_;
    char open_, close_;
    std::unique_ptr<VRXflatcells> cells_;
};

// The cubes of the cubical form, each after a line end.
void write_cubes(text_out& text, const VRXflatcells& cubes) {
    const int s = cubes.stride();
    for (const std::vector<VRXflatcells::key>& layer : cubes.layers) {
        for (std::size_t j = 0; j < layer.size(); j += s) {
            text << '\n';
            for (int i = 0; i < cubes.embedding; ++i) {
                if (i > 0) text << " x ";
                const VRXflatcells::key axis = layer[j + i];
                write_axis(text, VRXflatcells::coordinate_of(axis), !VRXflatcells::is_open(axis),
                           '[', ']');
            }
        }
    }
}

}  // namespace

void VRXrepresentableset::read(std::istream& in) {
    JXtextfile scan(in);
    if (scan.readphrase("Type of set :") != 0)
        return read_error(scan.linenumber(), error_type_phrase);
    const int type = scan.checkchar();
    const bool cubical = type == 'C' || type == 'c';
    if (!cubical && type != 'R' && type != 'r')
        return read_error(scan.linenumber(), error_type_letter);
    scan.readchar();
    if (scan.readphrase("Space Dimension") != 0)
        return read_error(scan.linenumber(), error_dimension_phrase);
    const long n = scan.readnumber(0, 1);
    if (n < 1 || n > INT_MAX) return read_error(scan.linenumber(), error_dimension);

    cell_reader reader(scan, static_cast<int>(n), cubical ? '[' : '(', cubical ? ']' : ')');
    if (!reader.read_all()) return;
    if (reader.empty()) {
        *this = VRXrepresentableset(static_cast<int>(n));
        return;
    }
    VRXflatcells flat = reader.cells();
    if (cubical) {
        // Each cube stands for all its faces.
        VRXflatcells hull;
        if (!hull_within(flat, true, "read the cubical set with all its faces", hull)) return;
        flat = std::move(hull);
    }
    *this = VRXrepresentableset(flat);
}

void VRXrepresentableset::write(std::ostream& out, int form) const {
    if (form == 0) {
        text_out text(out);
        text << "Type of set : R\n"
             << "Space Dimension : " << static_cast<long long>(embedding) << '\n'
             << "; Number of elementary cell : " << static_cast<long long>(get_numberelemcell())
             << '\n';
        cells.visit([&](const VRXelementarycell& c) {
            for (int i = 0; i < c.embedding; ++i) {
                if (i > 0) text << " x ";
                write_axis(text, c.coordinate[i], c.singlepoint[i], '(', ')');
            }
            text << '\n';
        });
        return;
    }
    if (form != 1) return;
    // A closed set is the union of the closed cubes of its maximal cells.
    // (The empty set is closed, and has none, in any number of axes.)
    VRXflatcells maximal(0);
    if (!isempty()) {
        const VRXflatcells x = flat();
        VRXflatcells::row_counts counts;
        if (x.has_interval_at_top() || !x.cofacet_counts(counts)) {
            say("ERROR");
            return;
        }
        maximal = x.select(counts, [](int c, int) { return c == 0; });
    }
    text_out text(out);
    text << "Type of set : C\n"
         << "Space Dimension : " << static_cast<long long>(embedding) << '\n'
         << "; Number of elements : " << static_cast<long long>(maximal.size());
    write_cubes(text, maximal);
}

std::ostream& operator<<(std::ostream& out, const VRXrepresentableset& set) {
    set.write(out, 0);
    return out;
}

std::istream& operator>>(std::istream& in, VRXrepresentableset& set) {
    set.read(in);
    return in;
}

// --- picture -----------------------------------------------------------------

namespace {

// One lattice unit is `unit` pixels; the box stands `band` pixels in from the
// edges of the picture and one unit outside the set's bounding box, so the
// lower left corner of the bounding box falls on pixel (margin, margin).
constexpr int unit = 30;
constexpr int band = 50;
constexpr int margin = band + unit;

constexpr int palette_size = 29;
constexpr int black = 0;
constexpr int grey = 21;
constexpr int white = 28;

// Black, then for the intensities 64, 128, 192 and 255 the seven mixtures
// blue, green, red, blue+green, blue+red, green+red, all three; the last of
// them is white.
struct Palette {
    int blue[palette_size];
    int green[palette_size];
    int red[palette_size];

    Palette() : blue(), green(), red() {
        const int intensity[] = {64, 128, 192, 255};
        // Bits 1, 2, 4: blue, green, red.
        const int mixture[] = {1, 2, 4, 1 | 2, 1 | 4, 2 | 4, 1 | 2 | 4};
        int entry = 1;
        for (int level : intensity) {
            for (int mix : mixture) {
                blue[entry] = mix & 1 ? level : 0;
                green[entry] = mix & 2 ? level : 0;
                red[entry] = mix & 4 ? level : 0;
                ++entry;
            }
        }
    }
};

// A refused picture: one line on standard output and the default bitmap.
template <class... Pieces>
VRXbitmap refuse_picture(const Pieces&... pieces) {
    (std::cout << ... << pieces) << std::endl;
    return VRXbitmap();
}

// Units spanned by the box along one axis: the set's extent and one more on
// each side. 64-bit because the extent can span the whole range of int.
long long box_units(int low, int high) { return static_cast<long long>(high) - low + 2; }

// Pixels along one axis: the box, its line and the two bands.
long long picture_size(long long units) { return unit * units + 2 * band + 1; }

// Rows are padded by at most 3 bytes, so a file of maxpixels pixels with a full
// palette stays within the format's 32-bit sizes: only the pixel count can
// refuse a picture.
static_assert(4 * VRXbitmap::maxpixels + 54 + 4 * 256 <= INT32_MAX,
              "the pixel bound must keep every picture file in the format");

// Draws one cell whose lower left corner is pixel p: points are diamonds, open
// segments bars and open squares grey blocks, each with the pieces of its
// boundary it does not contain drawn hollow (cells drawn later, of lower
// dimension, paint over those that do belong to the set).
void draw_cell(const VRXrepresentableset& painter, int* grid, int W, int p,
               const VRXelementarycell& c) {
    const int up = unit * W;
    if (c.dimension == 0) {
        painter.paint_point(grid, black, white, p, W, true);
    } else if (c.dimension == 1) {
        const bool vertical = c.singlepoint[0];
        painter.paint_line(grid, black, white, p, W, unit, true, vertical);
        painter.paint_point(grid, black, white, p, W, false);
        painter.paint_point(grid, black, white, p + (vertical ? up : unit), W, false);
    } else {
        painter.paint_square(grid, grey, p, W, unit, unit);
        painter.paint_line(grid, black, white, p, W, unit, false, false);
        painter.paint_line(grid, black, white, p + up, W, unit, false, false);
        painter.paint_line(grid, black, white, p, W, unit, false, true);
        painter.paint_line(grid, black, white, p + unit, W, unit, false, true);
        for (int corner : {p, p + unit, p + up, p + up + unit})
            painter.paint_point(grid, black, white, corner, W, false);
    }
}

// The picture of a set of embedding number 2 whose bounding box has its lower
// left corner at (xmin, ymin), in a box of nx x ny units that fits a bitmap.
// The bitmap's own pixels are the grid the painters draw on; its one return
// lets the caller receive it without a copy.
VRXbitmap draw_picture(const VRXrepresentableset& plane, int xmin, int ymin, int nx, int ny) {
    const int W = unit * nx + 2 * band + 1;
    const int H = unit * ny + 2 * band + 1;
    const Palette palette;
    VRXbitmap picture(palette_size, palette.blue, palette.green, palette.red, W, H);
    int* grid = picture.pixels;
    std::fill(grid, grid + static_cast<std::ptrdiff_t>(W) * H, white);
    plane.paint_border(grid, white, W, H, band, band);
    plane.paint_axe(grid, black, band * W + band, W, unit, unit, nx, ny);

    // From the greatest cell down: squares, then segments over their edges,
    // then points over the ends and corners.
    std::vector<const VRXelementarycell*> order;
    order.reserve(plane.get_numberelemcell());
    plane.cells.visit([&](const VRXelementarycell& c) { order.push_back(&c); });
    for (auto c = order.rbegin(); c != order.rend(); ++c) {
        const int x = margin + unit * ((*c)->coordinate[0] - xmin);
        const int y = margin + unit * ((*c)->coordinate[1] - ymin);
        draw_cell(plane, grid, W, y * W + x, **c);
    }
    return picture;
}

}  // namespace

VRXbitmap VRXrepresentableset::get_bitmap() const {
    if (embedding != 1 && embedding != 2)
        return refuse_picture("Impossible to create an image of a representable set ",
                              "with an embedding number equal to ", embedding, ".");
    if (isempty())
        return refuse_picture("Impossible to create an image of an empty representable set.");

    // A line is drawn as the line y = 0 of the plane.
    const std::unique_ptr<int[]> low(get_coordmin());
    const std::unique_ptr<int[]> high(get_coordmax());
    const int xmin = low[0];
    const int ymin = embedding == 2 ? low[1] : 0;
    const long long nx = box_units(xmin, high[0]);
    const long long ny = box_units(ymin, embedding == 2 ? high[1] : 0);
    const long long width = picture_size(nx);
    const long long height = picture_size(ny);
    if (!VRXbitmap::fits(width, height))
        return refuse_picture("Impossible to create an image of ", width, " x ", height,
                              " pixels: the largest picture has ", VRXbitmap::maxpixels,
                              " pixels.");

    // Within the bitmap's bounds every size and pixel index fits in int.
    const int units_x = static_cast<int>(nx);
    const int units_y = static_cast<int>(ny);
    if (embedding == 2) return draw_picture(*this, xmin, ymin, units_x, units_y);
    return draw_picture(inclusion(2), xmin, ymin, units_x, units_y);
}

// The painters write palette indices into a grid of W pixels per row at
// linear positions. They check no bounds: get_bitmap keeps every call inside
// the grid, since the box lies one unit outside the set's bounding box and no
// drawing reaches more than 3 pixels beyond a cell's corners.

void VRXrepresentableset::paint_border(int* grid, int colour, int W, int H, int bx, int by) const {
    const auto row = [&](int y) { return grid + static_cast<std::ptrdiff_t>(y) * W; };
    for (int y = 0; y < by; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = H - by; y < H; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = by; y < H - by; ++y) {
        std::fill(row(y), row(y) + bx, colour);
        std::fill(row(y) + W - bx, row(y) + W, colour);
    }
}

void VRXrepresentableset::paint_axe(int* grid, int colour, int o, int W, int ux, int uy, int nx,
                                    int ny) const {
    const int X = ux * nx;
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(uy) * ny * W;
    int* bottom_side = grid + o;
    int* top_side = bottom_side + top;
    for (int i = 0; i <= X; ++i) {
        bottom_side[i] = top_side[i] = colour;
        if (i % ux == 0 && i != 0 && i != X)
            bottom_side[i - W] = bottom_side[i + W] = top_side[i - W] = top_side[i + W] = colour;
    }
    const int Y = uy * ny;
    for (int j = 0; j <= Y; ++j) {
        int* left_side = grid + o + static_cast<std::ptrdiff_t>(j) * W;
        int* right_side = left_side + X;
        left_side[0] = right_side[0] = colour;
        if (j % uy == 0 && j != 0 && j != Y)
            left_side[-1] = left_side[1] = right_side[-1] = right_side[1] = colour;
    }
}

void VRXrepresentableset::paint_point(int* grid, int outline, int inner, int p, int W,
                                      bool filled) const {
    // The diamond of radius 3: its rim in the outline colour.
    for (int dy = -3; dy <= 3; ++dy) {
        const int reach = 3 - std::abs(dy);
        int* row = grid + p + static_cast<std::ptrdiff_t>(dy) * W;
        for (int dx = -reach; dx <= reach; ++dx)
            row[dx] = filled || std::abs(dx) == reach ? outline : inner;
    }
}

void VRXrepresentableset::paint_line(int* grid, int outline, int inner, int p, int W, int n,
                                     bool filled, bool vertical) const {
    // Along the bar a step of one pixel, across it a step to the side lines.
    const std::ptrdiff_t along = vertical ? W : 1;
    const std::ptrdiff_t across = vertical ? 1 : W;
    const int middle = filled ? outline : inner;
    for (int i = 0; i <= n; ++i) {
        int* at = grid + p + i * along;
        at[-across] = at[across] = outline;
        at[0] = middle;
    }
}

void VRXrepresentableset::paint_square(int* grid, int colour, int p, int W, int w, int h) const {
    for (int j = 0; j <= h; ++j) {
        int* row = grid + p + static_cast<std::ptrdiff_t>(j) * W;
        std::fill(row, row + w + 1, colour);
    }
}
