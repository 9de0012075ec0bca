#ifndef VORMEL_UNION_FIND_H
#define VORMEL_UNION_FIND_H

namespace vormel {

// The root of v in a forest whose parent links parent(v) gives by reference
// (a root is its own parent), halving the path on the way.
template <class Parent, class Index>
Index root_of(Parent&& parent, Index v) {
    while (parent(v) != v) v = parent(v) = parent(parent(v));
    return v;
}

}  // namespace vormel

#endif
