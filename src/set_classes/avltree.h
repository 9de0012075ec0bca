#ifndef AVLTREE_H
#define AVLTREE_H

#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "block_pool.h"

// The two requests that an empty tree cannot answer.
enum class avltree_request { get_min, get_max };

// Ends the program when an empty tree is asked for its smallest or largest
// element: the message on standard output, an assertion report naming
// avltree.h and the request's line on the error stream, then abort().
// Independent of NDEBUG.
[[noreturn]] void avltree_fatal(avltree_request request);

// One stored element with its two subtrees; owned by the tree.
template <class T>
struct AVLnode {
    T data;
    AVLnode* left;
    AVLnode* right;
    int balance;  // height(left) - height(right), -1..+1 between operations

    explicit AVLnode(const T& x) : data(x), left(nullptr), right(nullptr), balance(0) {}
    explicit AVLnode(T&& x) : data(std::move(x)), left(nullptr), right(nullptr), balance(0) {}
    // The element made in place by make(), without a temporary to move from.
    struct made_by {};
    template <class Make>
    AVLnode(made_by, Make& make) : data(make()), left(nullptr), right(nullptr), balance(0) {}

    // Nodes come from the block pool: one tree holds millions of them.
    static void* operator new(std::size_t bytes) { return vormel::block_pool::allocate(bytes); }
    static void operator delete(void* node, std::size_t bytes) {
        vormel::block_pool::release(node, bytes);
    }
};

// Height-balanced search tree holding pairwise unequal elements in increasing
// order. T needs copy construction, assignment, ==, <, > and operator<<.
//
// The fields are public for white-box inspection; only the members change them.
template <class T>
class AVLtree {
public:
    using node = AVLnode<T>;

    node* root;
    int numberofdata;

    AVLtree() : root(nullptr), numberofdata(0) {}
    AVLtree(const AVLtree& other) : AVLtree() { *this = other; }
    AVLtree(AVLtree&& other) noexcept : root(other.root), numberofdata(other.numberofdata) {
        other.root = nullptr;
        other.numberofdata = 0;
    }
    ~AVLtree() { empty_tree(); }

    AVLtree& operator=(const AVLtree& other) {
        if (this == &other) return *this;
        empty_tree();
        if (other.root) copy_tree(other.root);
        return *this;
    }
    AVLtree& operator=(AVLtree&& other) noexcept {
        if (this == &other) return *this;
        empty_tree();
        std::swap(root, other.root);
        std::swap(numberofdata, other.numberofdata);
        return *this;
    }

    // Same elements. Equal counts make one parallel in-order walk enough.
    bool operator==(const AVLtree& other) const {
        if (numberofdata != other.numberofdata) return false;
        if (!root && !other.root) return true;
        if (!root || !other.root) return false;
        return compare_tree(other.root);
    }

    // Inserts x unless an equal element is stored.
    void insert(const T& x) { insert(x, root); }
    // Inserts every element of the other tree.
    void insert(const AVLtree& other) {
        if (this == &other || !other.root) return;
        if (prefers_single_steps(other.numberofdata)) {
            insert(other.root);
            return;
        }
        merge_union(other);
    }

    // Removes x if it is stored.
    void remove(const T& x) {
        if (contains(x, root)) remove(x, root);
    }
    // Removes every element of the other tree that this tree holds.
    void remove(const AVLtree& other) {
        if (this == &other) {
            empty_tree();
            return;
        }
        if (!other.root || !root) return;
        if (prefers_single_steps(other.numberofdata)) {
            remove(other.root);
            return;
        }
        merge_minus(other);
    }

    bool contains(const T& x) const { return contains(x, root); }
    // Inclusion: this tree holds every element of the other tree.
    bool contains(const AVLtree& other) const {
        if (!other.root) return true;
        if (numberofdata < other.numberofdata || !root) return false;
        return compare_tree(other.root);
    }

    int get_numberofdata() const { return numberofdata; }

    // The smallest and largest element; fatal on an empty tree.
    const T& get_min() const {
        if (!root) avltree_fatal(avltree_request::get_min);
        return get_min(root)->data;
    }
    const T& get_max() const {
        if (!root) avltree_fatal(avltree_request::get_max);
        return get_max(root)->data;
    }

    void empty_tree() { empty_tree(root); }

    // In-order listing, one element per line.
    void write(std::ostream& out) const {
        write(out, root);
        out.flush();
    }

    // Calls f(element) for every element in increasing order.
    template <class F>
    void visit(F&& f) const {
        visit(root, f);
    }

    // Calls f(element) in increasing order for every element that both this
    // tree and the other hold: searches in the larger tree when the other is
    // small, one merge walk of both otherwise.
    template <class F>
    void visit_common(const AVLtree& other, F&& f) const {
        if (!root || !other.root) return;
        if (other.prefers_single_steps(numberofdata)) {
            visit([&](const T& x) {
                if (other.contains(x)) f(x);
            });
            return;
        }
        if (prefers_single_steps(other.numberofdata)) {
            other.visit([&](const T& x) {
                if (contains(x)) f(x);
            });
            return;
        }
        walker theirs(other.root);
        visit_until(root, [&](const T& x) {
            while (!theirs.done() && theirs.get() < x) theirs.next();
            if (theirs.done()) return false;
            if (theirs.get() == x) f(x);
            return true;
        });
    }

    // Calls f(element) in increasing order while f returns true.
    template <class F>
    void visit_while(F&& f) const {
        visit_until(root, f);
    }

    // Replaces the contents by `count` elements that next() returns in strictly
    // increasing order, in linear time, as a perfectly balanced tree.
    template <class Next>
    void assign_sorted(int count, Next&& next) {
        empty_tree();
        root = build(count, next);
        numberofdata = count;
    }
    // The same with copies of elements given in strictly increasing order.
    void assign_sorted(const std::vector<const T*>& sorted) {
        std::size_t i = 0;
        assign_sorted(static_cast<int>(sorted.size()), [&]() { return *sorted[i++]; });
    }

    // The recursive steps behind the operations above, public for white-box tests.
    bool insert(const T& x, node*& p) {
        if (!p) {
            p = new node(x);
            ++numberofdata;
            return true;
        }
        if (x == p->data) return false;
        if (x < p->data) return add_left(x, p);
        return add_right(x, p);
    }

    bool add_left(const T& x, node*& p) {
        if (!insert(x, p->left)) return false;
        ++p->balance;
        if (p->balance == 0) return false;
        if (p->balance == 1) return true;
        if (p->left->balance == -1) rotate_rightleft(p->left);
        rotate_leftright(p);
        return false;
    }

    bool add_right(const T& x, node*& p) {
        if (!insert(x, p->right)) return false;
        --p->balance;
        if (p->balance == 0) return false;
        if (p->balance == -1) return true;
        if (p->right->balance == 1) rotate_leftright(p->right);
        rotate_rightleft(p);
        return false;
    }

    // Removes x, known to be in the subtree; true when the subtree shrank.
    bool remove(const T& x, node*& p) {
        if (x < p->data) return remove_left(x, p);
        if (x > p->data) return remove_right(x, p);
        if (!p->left || !p->right) {
            node* child = p->left ? p->left : p->right;
            delete p;
            p = child;
            --numberofdata;
            return true;
        }
        // Two children: the in-order predecessor takes this node's place.
        p->data = get_max(p->left)->data;
        return remove_left(p->data, p);
    }

    bool remove_left(const T& x, node*& p) {
        if (!remove(x, p->left)) return false;
        --p->balance;
        if (p->balance == -1) return false;
        if (p->balance == 0) return true;
        const int b = p->right->balance;
        if (b == 1) rotate_leftright(p->right);
        rotate_rightleft(p);
        return b != 0;
    }

    bool remove_right(const T& x, node*& p) {
        if (!remove(x, p->right)) return false;
        ++p->balance;
        if (p->balance == 1) return false;
        if (p->balance == 0) return true;
        const int b = p->left->balance;
        if (b == -1) rotate_rightleft(p->left);
        rotate_leftright(p);
        return b != 0;
    }

    // Left rotation: the right child B of A moves up into p.
    static void rotate_rightleft(node*& p) {
        node* a = p;
        node* b = a->right;
        const int na = a->balance + 1 + max0(-b->balance);
        const int nb = b->balance + 1 + max0(na);
        a->balance = na;
        b->balance = nb;
        a->right = b->left;
        b->left = a;
        p = b;
    }

    // Right rotation: the left child B of A moves up into p.
    static void rotate_leftright(node*& p) {
        node* a = p;
        node* b = a->left;
        const int na = a->balance - 1 - max0(b->balance);
        const int nb = b->balance - 1 + min0(na);
        a->balance = na;
        b->balance = nb;
        a->left = b->right;
        b->right = a;
        p = b;
    }

    bool contains(const T& x, const node* const& p) const {
        const node* q = p;
        while (q) {
            if (x == q->data) return true;
            q = x < q->data ? q->left : q->right;
        }
        return false;
    }

    const node* get_min(const node* const& p) const {
        const node* q = p;
        while (q->left) q = q->left;
        return q;
    }

    const node* get_max(const node* const& p) const {
        const node* q = p;
        while (q->right) q = q->right;
        return q;
    }

    void empty_tree(node*& p) {
        destroy(p);
        p = nullptr;
        numberofdata = 0;
    }

    // Inserts the elements of a subtree; into an empty tree this is a copy of
    // its shape, which holds the same elements as inserting them one by one.
    void copy_tree(const node* p) {
        if (!root && count(p) >= small_tree) {
            root = clone(p);
            numberofdata = count(root);
            return;
        }
        visit(p, [this](const T& x) { insert(x); });
    }

    // Every element of the subtree is in this tree.
    bool compare_tree(const node* p) const {
        int size = count(p);
        if (prefers_single_steps(size)) {
            bool all = true;
            visit_until(p, [&](const T& x) { return all = contains(x); });
            return all;
        }
        // Merge walk: both sequences are increasing.
        walker mine(root);
        bool all = true;
        visit_until(p, [&](const T& x) {
            while (!mine.done() && mine.get() < x) mine.next();
            all = !mine.done() && mine.get() == x;
            return all;
        });
        return all;
    }

    // Pre-order walks applying the single-element insert and remove.
    void insert(const node* p) {
        if (!p) return;
        insert(p->data);
        insert(p->left);
        insert(p->right);
    }
    void remove(const node* p) {
        if (!p) return;
        remove(p->data);
        remove(p->left);
        remove(p->right);
    }

    void write(std::ostream& out, node* p) const {
        visit(p, [&out](const T& x) { out << x << '\n'; });
    }

private:
    static constexpr int small_tree = 64;

    static int max0(int v) { return v > 0 ? v : 0; }
    static int min0(int v) { return v < 0 ? v : 0; }

    // Single logarithmic steps beat a linear merge when the other side is small.
    bool prefers_single_steps(int other) const {
        // Small trees take the single steps, whose shapes are those of
        // inserting and removing element by element.
        if (static_cast<long long>(numberofdata) + other < small_tree) return true;
        long long logn = 1;
        for (int n = numberofdata; n > 1; n >>= 1) ++logn;
        return static_cast<long long>(other) * logn < numberofdata;
    }

    // In-order cursor over a tree, with an explicit stack of the left spine.
    class walker {
    public:
        explicit walker(const node* p) { descend(p); }
        bool done() const { return path.empty(); }
        const T& get() const { return path.back()->data; }
        node* current() const { return const_cast<node*>(path.back()); }
        void next() {
            const node* p = path.back();
            path.pop_back();
            descend(p->right);
        }

    private:
        void descend(const node* p) {
            for (; p; p = p->left) path.push_back(p);
        }
        std::vector<const node*> path;
    };

    template <class F>
    static void visit(const node* p, F&& f) {
        walker w(p);
        for (; !w.done(); w.next()) f(w.get());
    }

    // Visits in order while f returns true.
    template <class F>
    static void visit_until(const node* p, F&& f) {
        walker w(p);
        for (; !w.done(); w.next())
            if (!f(w.get())) return;
    }

    static int count(const node* p) {
        int n = 0;
        walker w(p);
        for (; !w.done(); w.next()) ++n;
        return n;
    }

    static void destroy(node* p) {
        // Iterative post-order deletion: flatten right spines into the left.
        while (p) {
            if (p->left) {
                node* l = p->left;
                p->left = l->right;
                l->right = p;
                p = l;
            } else {
                node* r = p->right;
                delete p;
                p = r;
            }
        }
    }

    static node* clone(const node* p) {
        if (!p) return nullptr;
        node* q = new node(p->data);
        q->balance = p->balance;
        q->left = clone(p->left);
        q->right = clone(p->right);
        return q;
    }

    static int height_of_size(int n) {
        int h = 0;
        for (; n > 0; n >>= 1) ++h;
        return h;
    }

    // Builds a perfectly balanced tree of n elements taken from next() in
    // order; the left half gets the smaller share, so balances are 0 or -1.
    template <class Next>
    static node* build(int n, Next& next) {
        if (n <= 0) return nullptr;
        const int nleft = (n - 1) / 2;
        const int nright = n - 1 - nleft;
        node* left = build(nleft, next);
        node* p = new node(typename node::made_by{}, next);
        p->left = left;
        p->right = build(nright, next);
        p->balance = height_of_size(nleft) - height_of_size(nright);
        return p;
    }

    // Relinks nodes given in increasing order into a balanced tree.
    static node* relink(node* const* nodes, int n) {
        if (n <= 0) return nullptr;
        const int nleft = (n - 1) / 2;
        const int nright = n - 1 - nleft;
        node* p = nodes[nleft];
        p->left = relink(nodes, nleft);
        p->right = relink(nodes + nleft + 1, nright);
        p->balance = height_of_size(nleft) - height_of_size(nright);
        return p;
    }

    void adopt(std::vector<node*>& nodes) {
        root = relink(nodes.data(), static_cast<int>(nodes.size()));
        numberofdata = static_cast<int>(nodes.size());
    }

    // Union by one merge of both in-order sequences; this tree's nodes are kept.
    void merge_union(const AVLtree& other) {
        std::vector<node*> merged;
        merged.reserve(static_cast<std::size_t>(numberofdata) + other.numberofdata);
        walker mine(root), theirs(other.root);
        while (!mine.done() || !theirs.done()) {
            if (theirs.done() || (!mine.done() && mine.get() < theirs.get())) {
                node* p = mine.current();
                mine.next();
                merged.push_back(p);
            } else if (mine.done() || theirs.get() < mine.get()) {
                merged.push_back(new node(theirs.get()));
                theirs.next();
            } else {
                node* p = mine.current();
                mine.next();
                theirs.next();
                merged.push_back(p);
            }
        }
        adopt(merged);
    }

    // Difference by one merge walk; removed nodes are released.
    void merge_minus(const AVLtree& other) {
        std::vector<node*> kept, dropped;
        kept.reserve(static_cast<std::size_t>(numberofdata));
        walker mine(root), theirs(other.root);
        while (!mine.done()) {
            while (!theirs.done() && theirs.get() < mine.get()) theirs.next();
            node* p = mine.current();
            mine.next();
            if (!theirs.done() && theirs.get() == p->data)
                dropped.push_back(p);
            else
                kept.push_back(p);
        }
        for (node* p : dropped) delete p;
        adopt(kept);
    }
};

template <class T>
std::ostream& operator<<(std::ostream& out, const AVLtree<T>& tree) {
    tree.write(out);
    return out;
}

#endif
