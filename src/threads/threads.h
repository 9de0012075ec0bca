#ifndef VORMEL_THREADS_H
#define VORMEL_THREADS_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

// Work split over threads of the standard library, and the number of them the
// process may use. No setting is global: a thread count is a value handed to
// the work that splits.
namespace vormel {

// A number of threads, at least 1.
class thread_count {
public:
    static constexpr unsigned most = 1024;

    // n threads, n taken into 1 to `most`.
    explicit constexpr thread_count(unsigned n) : n_(n < 1 ? 1 : n > most ? most : n) {}
    // All the cores the process may use (usable_cores()).
    static thread_count all();
    static constexpr thread_count one() { return thread_count(1); }

    constexpr unsigned value() const { return n_; }
    constexpr bool operator==(thread_count other) const { return n_ == other.n_; }
    constexpr bool operator!=(thread_count other) const { return n_ != other.n_; }

private:
    unsigned n_;
};

// The cores of the process's affinity mask (sched_getaffinity), at least 1.
unsigned affinity_cores();
// The CPU quota of the process's own cgroup and of those above it, in cores
// rounded up: quota / period of cgroup v2's cpu.max, or of v1's
// cpu.cfs_quota_us and cpu.cfs_period_us. Read from root/proc/self/cgroup and
// the cgroup file systems under root/sys/fs/cgroup; none when no quota is set
// or nothing can be read.
std::optional<unsigned> cgroup_cores(const std::string& root = "/");
// The cores the process may use: its affinity mask, bounded by its cgroup's
// quota; at least 1.
unsigned usable_cores(const std::string& root = "/");

// The first of `count` items in part `part` of `parts` even parts (the
// first count % parts parts one item longer); part_begin(count, parts,
// parts) is count.
inline std::size_t part_begin(std::size_t count, std::size_t parts, std::size_t part) {
    return count / parts * part + std::min(part, count % parts);
}

// Runs work(part) for every part in 0 to parts - 1 over at most `threads`
// threads, the caller's among them, and returns once all have ended. A part
// runs once, on any thread, in any order: what it writes must be its own.
// When parts throw, the parts not begun are left undone and the exception of
// the first part in the numbering that threw is rethrown here (std::bad_alloc
// as any other). A thread that cannot be started leaves its share to the
// others.
void run_parts(std::size_t parts, thread_count threads,
               const std::function<void(std::size_t part)>& work);

// Writes the texts of parts 0 to parts - 1 to out in that order, each made by
// text(part, into) on the threads into an empty string of its own: the bytes
// are those of making them one after the other on one thread. The caller
// writes while the threads make the parts that follow; at most two parts per
// thread are held, so that the memory of the texts in flight grows with the
// threads, not with the whole text. When parts throw, the parts before the
// first in the numbering that threw are written and its exception rethrown.
void write_parts(std::ostream& out, std::size_t parts, thread_count threads,
                 const std::function<void(std::size_t part, std::string& into)>& text);

}  // namespace vormel

#endif
