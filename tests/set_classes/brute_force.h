#ifndef BRUTE_FORCE_H
#define BRUTE_FORCE_H

// The face operators computed straight from their definitions, cell by cell
// and pair by pair, as a referee for the program's own operators.

#include <functional>
#include <set>
#include <vector>

#include "class_text.h"

namespace brute {

using cells = std::vector<VRXelementarycell>;

inline cells all(const VRXrepresentableset& s) {
    cells out;
    s.cells.visit([&](const VRXelementarycell& c) { out.push_back(c); });
    return out;
}

inline VRXrepresentableset make(int n, const cells& list) {
    VRXrepresentableset s(n);
    for (const VRXelementarycell& c : list) s.insert(c);
    return s;
}

// f is a face of e: on every axis the same point, or e's interval (k,k+1)
// kept or replaced by k or k+1.
inline bool is_face(const VRXelementarycell& f, const VRXelementarycell& e) {
    if (f.embedding != e.embedding) return false;
    for (int i = 0; i < e.embedding; ++i) {
        const int k = e.coordinate[i];
        if (e.singlepoint[i]) {
            if (!f.singlepoint[i] || f.coordinate[i] != k) return false;
        } else if (f.singlepoint[i]) {
            if (f.coordinate[i] != k && f.coordinate[i] != k + 1) return false;
        } else if (f.coordinate[i] != k) {
            return false;
        }
    }
    return true;
}

inline bool is_proper_face(const VRXelementarycell& f, const VRXelementarycell& e) {
    return is_face(f, e) && f != e;
}

// Every cell obtained from c by choosing, per axis, among the given variants.
inline void enumerate(const VRXelementarycell& c, int axis, bool faces, cells& out) {
    if (axis == c.embedding) {
        out.push_back(c);
        return;
    }
    enumerate(c, axis + 1, faces, out);
    const int k = c.coordinate[axis];
    if (faces && !c.singlepoint[axis]) {
        for (int p : {k, k + 1}) {
            VRXelementarycell d(c);
            d.modify_coordinate(axis, p, true);
            enumerate(d, axis + 1, faces, out);
        }
    } else if (!faces && c.singlepoint[axis]) {
        for (int q : {k - 1, k}) {
            VRXelementarycell d(c);
            d.modify_coordinate(axis, q, false);
            enumerate(d, axis + 1, faces, out);
        }
    }
}

inline VRXrepresentableset closedhull(const VRXrepresentableset& x) {
    cells out;
    for (const VRXelementarycell& c : all(x)) enumerate(c, 0, true, out);
    return make(x.embedding, out);
}

inline VRXrepresentableset openhull(const VRXrepresentableset& x) {
    cells out;
    for (const VRXelementarycell& c : all(x)) enumerate(c, 0, false, out);
    return make(x.embedding, out);
}

inline cells maximal_cells(const VRXrepresentableset& x) {
    cells xs = all(x), out;
    for (const VRXelementarycell& c : xs) {
        bool maximal = true;
        for (const VRXelementarycell& e : xs) maximal = maximal && !is_proper_face(c, e);
        if (maximal) out.push_back(c);
    }
    return out;
}

inline VRXrepresentableset maximalfaces(const VRXrepresentableset& x) {
    return make(x.embedding, maximal_cells(x));
}

inline VRXrepresentableset properfaces(const VRXrepresentableset& x) {
    return x.set_minus(maximalfaces(x));
}

// The closure of the cells that are a proper face of exactly one maximal cell.
inline VRXrepresentableset freefaces(const VRXrepresentableset& x) {
    cells maximal = maximal_cells(x), once;
    for (const VRXelementarycell& c : all(x)) {
        int met = 0;
        for (const VRXelementarycell& m : maximal) met += is_proper_face(c, m) ? 1 : 0;
        if (met == 1) once.push_back(c);
    }
    return closedhull(make(x.embedding, once));
}

inline VRXrepresentableset topologicalbound(const VRXrepresentableset& x) {
    cells low;
    for (const VRXelementarycell& m : maximal_cells(x))
        if (m.dimension < x.embedding) low.push_back(m);
    return closedhull(make(x.embedding, low)).set_union(freefaces(x));
}

}  // namespace brute

#endif
