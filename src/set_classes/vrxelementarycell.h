#ifndef VRXELEMENTARYCELL_H
#define VRXELEMENTARYCELL_H

#include <iosfwd>

// One elementary cell of Z^n: per axis either the point (k) or the open unit
// interval (k,k+1). A value type with deep copies.
//
// The fields are public so that the set class and the tests can read them
// directly; everything else changes them only through the members below,
// which keep `dimension` equal to n minus the number of point axes.
class VRXelementarycell {
public:
    int embedding;  // n, the number of axes; 0 for the empty cell
    int dimension;  // number of open axes
    // The two arrays are owned by the cell and come from the program's block
    // pool: only the cell's own members allocate and release them.
    int* coordinate;    // n integers; null when n is 0
    bool* singlepoint;  // n flags, true for (k), false for (k,k+1); null when n is 0

    // The empty cell: no axes, null arrays.
    VRXelementarycell();
    // n > 0: the origin point (0) x ... x (0); n = 0: the empty cell.
    explicit VRXelementarycell(int n);
    // Copies n entries of each array (the arrays are not read when n is 0).
    VRXelementarycell(int n, const int* coordinate, const bool* singlepoint);
    VRXelementarycell(const VRXelementarycell& other);
    VRXelementarycell(VRXelementarycell&& other) noexcept;
    ~VRXelementarycell();

    VRXelementarycell& operator=(const VRXelementarycell& other);
    VRXelementarycell& operator=(VRXelementarycell&& other) noexcept;

    // The cell order: embedding number, then dimension, then axis by axis a
    // point before an interval and then the smaller coordinate. None of the
    // comparisons allocates.
    bool operator==(const VRXelementarycell& other) const;
    bool operator!=(const VRXelementarycell& other) const;
    bool operator<(const VRXelementarycell& other) const;
    bool operator>(const VRXelementarycell& other) const;

    int get_embedding() const;
    // A new array of n integers the caller releases with delete[]; null when n is 0.
    int* get_coordinate() const;
    // A new array of n flags the caller releases with delete[]; null when n is 0.
    bool* get_singlepoint() const;

    // Sets one axis (0 <= axis < n) and adjusts the dimension from its old kind.
    void modify_coordinate(int axis, int k, bool singlepoint);
    // Rebuilds the whole cell as the three-argument constructor would.
    void modify_coordinate(int n, const int* coordinate, const bool* singlepoint);

    // The text form, e.g. (0,1) x (2) x (-1,0); no line end.
    void write(std::ostream& out) const;

private:
    void assign(int n, const int* coordinate, const bool* singlepoint);
    void release();
};

// Writes the text form and returns the stream.
std::ostream& operator<<(std::ostream& out, const VRXelementarycell& cell);

#endif
