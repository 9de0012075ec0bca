#include "memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace vormel {

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A decimal number of bytes in a control file; unlimited for "max", or for
// anything that is not a number.
std::size_t limit_in(const std::string& text) {
    std::istringstream in(text);
    unsigned long long bytes = 0;
    if (!(in >> bytes)) return unlimited;
    return bytes > unlimited ? unlimited : static_cast<std::size_t>(bytes);
}

// The kilobytes of a "Name:  N kB" line of /proc/meminfo or /proc/self/status.
bool kilobytes_of(const std::string& text, const std::string& name, std::size_t& bytes) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words_of(line);
        unsigned long long kilobytes = 0;
        if (w.size() >= 2 && w[0] == name + ":" && std::istringstream(w[1]) >> kilobytes) {
            bytes = static_cast<std::size_t>(kilobytes) * 1024;
            return true;
        }
    }
    return false;
}

// One hierarchy: the cgroup mounted at `mount` is `root`, and the process is
// in `path` of it; the limit is the least of the file `control` in its
// directory and in each one above it up to the mount.
std::size_t least_limit(const std::string& prefix, const std::string& mount,
                        const std::string& root, std::string path, const std::string& control) {
    if (root != "/") {
        // A mount of a part of the hierarchy shows only the cgroups below it.
        if (path.compare(0, root.size(), root) != 0) return unlimited;
        path.erase(0, root.size());
    }
    std::size_t least = unlimited;
    for (;;) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        least = std::min(least, limit_in(file_text(prefix + mount + path + "/" + control)));
        if (path.empty()) return least;
        path.erase(path.rfind('/'));
    }
}

}  // namespace

std::size_t available_memory(const std::string& meminfo) {
    std::size_t bytes = 0;
    if (kilobytes_of(meminfo, "MemAvailable", bytes) || kilobytes_of(meminfo, "MemTotal", bytes))
        return bytes;
    return unlimited;
}

std::size_t cgroup_memory_limit(const std::string& mountinfo, const std::string& cgroup,
                                const std::string& root) {
    // Where the process is: "0::PATH" in v2, "N:...,memory,...:PATH" in v1.
    std::string v2_path, v1_path;
    bool in_v2 = false, in_v1 = false;
    std::istringstream places(cgroup);
    for (std::string line; std::getline(places, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (id == "0" && controllers == ",,") {
            in_v2 = true;
            v2_path = path;
        } else if (controllers.find(",memory,") != std::string::npos) {
            in_v1 = true;
            v1_path = path;
        }
    }
    // Where the hierarchies are mounted: field 4 is the cgroup mounted, field 5
    // the mount point; after " - " come the file system type and its options.
    std::size_t least = unlimited;
    std::istringstream mounts(mountinfo);
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> w = words_of(line);
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || w.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::string options = "," + dash[3] + ",";
        if (type == "cgroup2" && in_v2)
            least = std::min(least, least_limit(root, w[4], w[3], v2_path, "memory.max"));
        else if (type == "cgroup" && in_v1 && options.find(",memory,") != std::string::npos)
            least =
                std::min(least, least_limit(root, w[4], w[3], v1_path, "memory.limit_in_bytes"));
    }
    return least;
}

std::size_t rlimit_room(const std::string& status) {
    std::size_t least = unlimited;
    const struct {
        int resource;
        const char* used;
    } limits[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& l : limits) {
        struct rlimit r {};
        if (getrlimit(l.resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        std::size_t used = 0;
        kilobytes_of(status, l.used, used);
        const std::size_t limit = static_cast<std::size_t>(r.rlim_cur);
        least = std::min(least, limit > used ? limit - used : 0);
    }
    return least;
}

namespace {

// What the limits leave when the program starts, before it reads anything:
// the bytes budgeted for each cell count all that a run takes from then on.
const std::size_t memory_at_start = std::min(
    {available_memory(file_text("/proc/meminfo")),
     cgroup_memory_limit(file_text("/proc/self/mountinfo"), file_text("/proc/self/cgroup"), ""),
     rlimit_room(file_text("/proc/self/status"))});

}  // namespace

std::size_t run_memory() { return memory_at_start; }

}  // namespace vormel
