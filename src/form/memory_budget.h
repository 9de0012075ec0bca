#ifndef VORMEL_MEMORY_BUDGET_H
#define VORMEL_MEMORY_BUDGET_H

#include <cstddef>
#include <string>

// How much memory a run may use: the least of what the machine has available,
// the limit of the process's memory cgroup and the room its address-space and
// data limits leave. A run under a batch scheduler or in a container is then
// refused with a line when it would pass its limit, instead of being killed.
namespace vormel {

// No limit known.
constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// The memory this run may use, in bytes, as the program started; unlimited
// when nothing tells.
std::size_t run_memory();

// The parts of run_memory, on the texts of the files they read, so that they
// can be tried on any machine's.

// MemAvailable of /proc/meminfo (MemTotal on kernels that do not give it).
std::size_t available_memory(const std::string& meminfo);

// The least memory limit on the process's cgroup and those above it: cgroup
// v2's memory.max, or v1's memory.limit_in_bytes of the memory controller.
// The hierarchies are found in /proc/self/mountinfo, the process's place in
// them in /proc/self/cgroup; every file is read under `root` ("" on the real
// machine).
std::size_t cgroup_memory_limit(const std::string& mountinfo, const std::string& cgroup,
                                const std::string& root);

// The room left below RLIMIT_AS and RLIMIT_DATA: each limit less what the
// process already uses of it (VmSize, VmData of /proc/self/status).
std::size_t rlimit_room(const std::string& status);

}  // namespace vormel

#endif
