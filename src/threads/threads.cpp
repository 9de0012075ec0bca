// The cores the process may use, and work run over threads.

#include "threads.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

namespace vormel {

namespace {

// The text of a small file (its first 64 KB), or none when it cannot be
// read. Read with the system's calls: a stream would take a failed
// allocation for a failed read.
std::optional<std::string> file_text(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || text.size() >= 65536) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> first_line(const std::string& path) {
    std::optional<std::string> text = file_text(path);
    if (text) text->erase(std::min(text->find('\n'), text->size()));
    return text;
}

std::vector<std::string> lines_of(const std::string& path) {
    const std::string text = file_text(path).value_or("");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::optional<long long> number_in(const std::string& path) {
    const std::optional<std::string> line = first_line(path);
    if (!line) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(line->c_str(), &end, 10);
    if (end == line->c_str() || errno != 0) return std::nullopt;
    return value;
}

// Cores of a quota over a period, rounded up; none for no quota.
std::optional<unsigned> cores_of(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    const long long cores = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<long long>(cores, thread_count::most));
}

// cgroup v2: "max 100000" or "250000 100000".
std::optional<unsigned> v2_cores(const std::string& directory) {
    const std::optional<std::string> line = first_line(directory + "/cpu.max");
    if (!line || line->compare(0, 3, "max") == 0) return std::nullopt;
    const char* at = line->c_str();
    char* end = nullptr;
    errno = 0;
    const long long quota = std::strtoll(at, &end, 10);
    if (end == at || errno != 0) return std::nullopt;
    at = end;
    const long long period = std::strtoll(at, &end, 10);
    if (end == at || errno != 0) return std::nullopt;
    return cores_of(quota, period);
}

// cgroup v1: a quota of -1 is none.
std::optional<unsigned> v1_cores(const std::string& directory) {
    const std::optional<long long> quota = number_in(directory + "/cpu.cfs_quota_us");
    const std::optional<long long> period = number_in(directory + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return cores_of(*quota, *period);
}

std::optional<unsigned> least(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The least quota of the cgroup at `path` below `mount` and of each cgroup
// above it up to the mount's own. Within a container the mount may be the
// cgroup itself, which the walk reaches too.
template <class Read>
std::optional<unsigned> along(const std::string& mount, std::string path, Read read) {
    std::optional<unsigned> found;
    for (;;) {
        found = least(found, read(mount + path));
        if (path.empty() || path == "/") return found;
        const std::size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
}

}  // namespace

thread_count thread_count::all() { return thread_count(usable_cores()); }

unsigned affinity_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::optional<unsigned> cgroup_cores(const std::string& root) {
    const std::string base = root + (root.empty() || root.back() != '/' ? "/" : "");
    const std::string mounts = base + "sys/fs/cgroup";
    std::optional<unsigned> found;
    // Lines "hierarchy:controllers:path"; v2's hierarchy is 0 with no controllers.
    for (const std::string& line : lines_of(base + "proc/self/cgroup")) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            found = least(found, along(mounts, path, v2_cores));
            found = least(found, along(mounts + "/unified", path, v2_cores));
            continue;
        }
        const std::string names = "," + controllers + ",";
        if (names.find(",cpu,") == std::string::npos) continue;
        found = least(found, along(mounts + "/" + controllers, path, v1_cores));
        if (controllers != "cpu") found = least(found, along(mounts + "/cpu", path, v1_cores));
    }
    return found;
}

unsigned usable_cores(const std::string& root) {
    const unsigned cores = affinity_cores();
    const std::optional<unsigned> quota = cgroup_cores(root);
    return std::max(1u, quota ? std::min(cores, *quota) : cores);
}

void run_parts(std::size_t parts, thread_count threads,
               const std::function<void(std::size_t part)>& work) {
    if (parts == 0) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_lock;
    std::size_t failed_part = std::numeric_limits<std::size_t>::max();
    std::exception_ptr failure;
    const auto worker = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t part = next.fetch_add(1);
            if (part >= parts) return;
            try {
                work(part);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failure_lock);
                if (part < failed_part) failed_part = part, failure = std::current_exception();
                failed.store(true);
            }
        }
    };
    const std::size_t helpers = std::min<std::size_t>(threads.value(), parts) - 1;
    std::vector<std::thread> started;
    std::exception_ptr starting;
    try {
        started.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t) started.emplace_back(worker);
    } catch (const std::system_error&) {
        // No more threads: those started and this one do the work.
    } catch (...) {
        // No memory to start them: the run ends as any other lack of memory.
        starting = std::current_exception();
        failed.store(true);
    }
    if (!starting) worker();
    for (std::thread& t : started) t.join();
    if (starting) std::rethrow_exception(starting);
    if (failure) std::rethrow_exception(failure);
}

// The caller writes the texts in order while the helpers make the next ones:
// the writing, often the slowest part of a large listing, goes on while they
// work. A part is made into the slot of its number modulo the slots, once the
// part that held it before has been written.
void write_parts(std::ostream& out, std::size_t parts, thread_count threads,
                 const std::function<void(std::size_t part, std::string& into)>& text) {
    if (threads == thread_count::one() || parts <= 1) {
        std::string into;
        for (std::size_t part = 0; part < parts; ++part) {
            into.clear();
            text(part, into);
            out.write(into.data(), static_cast<std::streamsize>(into.size()));
        }
        return;
    }
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const std::size_t slots = std::size_t{2} * threads.value();
    std::vector<std::string> texts(slots);
    std::vector<std::size_t> holds(slots, none);  // the part made in each slot
    std::mutex lock;
    // The caller waits on `made` for its next part, the helpers on `room`
    // for a slot to make one in.
    std::condition_variable made, room;
    std::size_t next = 0, written = 0;
    bool stopping = false;
    std::size_t failed_part = none;
    std::exception_ptr failure;
    const auto maker = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            room.wait(hold, [&] { return stopping || next >= parts || next < written + slots; });
            if (stopping || next >= parts || failure) return;
            const std::size_t part = next++;
            std::string& into = texts[part % slots];
            hold.unlock();
            std::exception_ptr thrown;
            try {
                into.clear();
                text(part, into);
            } catch (...) {
                thrown = std::current_exception();
            }
            hold.lock();
            if (thrown && part < failed_part) failed_part = part, failure = thrown;
            holds[part % slots] = part;
            made.notify_one();
        }
    };
    std::vector<std::thread> started;
    std::exception_ptr ending;
    try {
        started.reserve(threads.value());
        for (unsigned t = 0; t < threads.value(); ++t) started.emplace_back(maker);
    } catch (const std::system_error&) {
        // No more threads: those started do the work.
    } catch (...) {
        ending = std::current_exception();
    }
    // Without a helper at all, the caller makes the parts itself.
    if (started.empty() && !ending) {
        for (std::size_t part = 0; part < parts; ++part) {
            std::string& into = texts[0];
            into.clear();
            text(part, into);
            out.write(into.data(), static_cast<std::streamsize>(into.size()));
        }
        return;
    }
    try {
        for (std::size_t part = 0; part < parts && !ending; ++part) {
            std::unique_lock<std::mutex> hold(lock);
            made.wait(hold, [&] { return holds[part % slots] == part || failed_part <= part; });
            if (failed_part <= part) break;
            hold.unlock();
            const std::string& made = texts[part % slots];
            out.write(made.data(), static_cast<std::streamsize>(made.size()));
            hold.lock();
            written = part + 1;
            room.notify_one();
        }
    } catch (...) {
        ending = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    room.notify_all();
    for (std::thread& t : started) t.join();
    if (ending) std::rethrow_exception(ending);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vormel
