#ifndef VRXREPRESENTABLESET_H
#define VRXREPRESENTABLESET_H

#include <iosfwd>
#include <optional>

#include "avltree.h"
#include "vrxelementarycell.h"

#include "cellset.h"
#include "homology.h"

class VRXbitmap;

// A finite set of elementary cells of one embedding number n, kept unique and
// in the cell order. A value type: copies are deep and every operation that
// produces a set returns a new one, leaving its operands unchanged.
//
// Cells or sets of another embedding number are ignored silently by insert,
// remove and contains, and by the set operations as each one says.
class VRXrepresentableset {
public:
    int embedding;
    AVLtree<VRXelementarycell> cells;  // every cell has embedding number `embedding`

    // The empty set of embedding number 0.
    VRXrepresentableset();
    // The empty set of embedding number n; for n < 0 prints "ERROR" and makes
    // the empty set of embedding number 0.
    explicit VRXrepresentableset(int n);
    VRXrepresentableset(const VRXrepresentableset& other) = default;
    VRXrepresentableset(VRXrepresentableset&& other) noexcept = default;
    ~VRXrepresentableset() = default;
    VRXrepresentableset& operator=(const VRXrepresentableset& other);
    VRXrepresentableset& operator=(VRXrepresentableset&& other) noexcept;

    // Same embedding number and same cells.
    bool operator==(const VRXrepresentableset& other) const;
    bool operator!=(const VRXrepresentableset& other) const;
    // False for a cell or set of another embedding number.
    bool contains(const VRXelementarycell& cell) const;
    bool contains(const VRXrepresentableset& other) const;
    int get_numberelemcell() const;
    bool isempty() const;
    // Copies of the smallest and largest cell; an empty set ends the program.
    VRXelementarycell get_min() const;
    VRXelementarycell get_max() const;

    // A cell or set of another embedding number changes nothing.
    void insert(const VRXelementarycell& cell);
    void insert(const VRXrepresentableset& other);
    void remove(const VRXelementarycell& cell);
    void remove(const VRXrepresentableset& other);
    // Removes every cell; the embedding number stays.
    void empty();

    // The bounding box: per axis the least lower end and the greatest upper
    // end (k for (k), k+1 for (k,k+1)) over all cells. A new array of n
    // integers the caller releases with delete[]; null for an empty set.
    int* get_coordmin() const;
    int* get_coordmax() const;

    // With B of another embedding number: a copy of this set, except the
    // intersection, which is then the empty set of this embedding number.
    VRXrepresentableset set_union(const VRXrepresentableset& b) const;
    VRXrepresentableset set_minus(const VRXrepresentableset& b) const;
    VRXrepresentableset set_intersection(const VRXrepresentableset& b) const;
    VRXrepresentableset set_disjointunion(const VRXrepresentableset& b) const;

    // Every face of every cell. A copy for embedding number 0 or an empty set.
    // A hull that would leave the 32-bit coordinate range, or hold more cells
    // than a set can count or the machine's memory can hold, is refused with
    // one line "Impossible to ..." and gives the empty set of this embedding
    // number. The hull of a closed set is never refused: it is the set.
    VRXrepresentableset closedhull() const;
    // Every cell having a cell of the set as a face; refused as above.
    VRXrepresentableset openhull() const;
    // The cells of dimension k.
    VRXrepresentableset get_elemcelldimk(int k) const;
    // Each cell c becomes c x (0) x ... x (0) in embedding number n; n not
    // above the set's own is refused with "Error" and a line of explanation,
    // and gives a copy of the set.
    VRXrepresentableset inclusion(int n) const;
    // Insert into this set the faces (or the cells having as a face) of cell
    // obtained by varying axes axis..n-1, one cell at a time.
    void closedhull(int axis, VRXelementarycell cell);
    void openhull(int axis, VRXelementarycell cell);

    // The set equals its closed hull: every face of each of its cells is in it.
    // Prints nothing.
    bool isclosed() const;

    // The face operators of a closed set. An empty set comes back unchanged;
    // a set that is not closed gets "Error" and the operator's notice on
    // standard output, and the empty set of its embedding number.
    VRXrepresentableset get_properfaces() const;
    VRXrepresentableset get_freefaces() const;
    VRXrepresentableset get_maximalfaces() const;
    VRXrepresentableset get_topologicalbound() const;

    // The integral homology groups H_0 .. H_n of a closed set. std::nullopt
    // for a set that is not closed, after "Error" and the line "The homology
    // is computed only for closed sets: take the closed hull first.", and for
    // a set whose homology cannot be held, after one line "Impossible to
    // compute the homology ...".
    std::optional<vormel::homology> get_homology() const;

    // Set files. read: on success the set becomes the set read; on an error
    // the report goes to standard output and the set is left unchanged.
    void read(std::istream& in);
    // form 0: the representable form; form 1: the cubical form when the set
    // is closed, and for a set that is not closed "ERROR" on standard output
    // and nothing on out; other forms: nothing.
    void write(std::ostream& out, int form) const;

    // The picture of a set of embedding number 1 or 2: drawn cell by cell
    // while that holds at most 25,000,000 pixels, otherwise one pixel per
    // cell (see set_pictures.h). Any other set prints
    // one line "Impossible to create an image ..." and gets the default
    // 1 x 1 bitmap, as does a picture too large to make.
    VRXbitmap get_bitmap() const;
    // The painters of the picture: they write palette indices into a grid of
    // W x H pixels stored row by row (pixel (x, y) at y*W + x, row 0 at the
    // bottom); positions are linear indices into the grid.
    void paint_border(int* grid, int colour, int W, int H, int bx, int by) const;
    void paint_axe(int* grid, int colour, int o, int W, int ux, int uy, int nx, int ny) const;
    void paint_point(int* grid, int outline, int inner, int p, int W, bool filled) const;
    void paint_line(int* grid, int outline, int inner, int p, int W, int n, bool filled,
                    bool vertical) const;
    void paint_square(int* grid, int colour, int p, int W, int w, int h) const;

    // The set in the working form of the program, and back: each a linear
    // walk.
    explicit VRXrepresentableset(const vormel::cellset& cells);
    vormel::cellset cellset() const;
};

std::ostream& operator<<(std::ostream& out, const VRXrepresentableset& set);
std::istream& operator>>(std::istream& in, VRXrepresentableset& set);

#endif
