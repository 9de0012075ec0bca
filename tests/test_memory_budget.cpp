// What a run may use of the memory: the machine's available memory, its
// cgroup's limit and its own resource limits, each read from the files the
// kernel gives; and a run under such a limit refused with a line.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>

#include "grid_files.h"
#include "hull_limits.h"
#include "memory_budget.h"
#include "run_fixture.h"

namespace {

using namespace vormeltest;

constexpr std::size_t MiB = 1024 * 1024;

TEST(MemoryBudget, AvailableMemoryIsMemAvailableNotMemTotal) {
    const struct {
        const char* what;
        std::string meminfo;
        std::size_t bytes;
    } cases[] = {
        {"both", "MemTotal:       24678056 kB\nMemFree:  100 kB\nMemAvailable:   19083628 kB\n",
         19083628ull * 1024},
        {"an old kernel without MemAvailable", "MemTotal:  2048 kB\nMemFree:  100 kB\n", 2 * MiB},
        {"nothing known", "", vormel::unlimited},
    };
    for (const auto& c : cases) EXPECT_EQ(vormel::available_memory(c.meminfo), c.bytes) << c.what;
}

// The cgroup files of a machine, laid out under a scratch directory.
TEST(MemoryBudget, CgroupLimitIsTheLeastOnTheWayToTheRootOfTheHierarchy) {
    const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const std::string v1_mount =
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "37 36 0:32 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    const std::string v1_huge = "9223372036854771712\n";
    const struct {
        const char* what;
        std::string mountinfo, cgroup;
        Files files;
        std::size_t bytes;
    } cases[] = {
        {"v2: the job's own limit",
         v2_mount,
         "0::/batch/job\n",
         {{"sys/fs/cgroup/batch/job/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/batch/memory.max", "max\n"}},
         1024 * MiB},
        {"v2: a limit above the job's cgroup holds it too",
         v2_mount,
         "0::/batch/job\n",
         {{"sys/fs/cgroup/batch/job/memory.max", "max\n"},
          {"sys/fs/cgroup/batch/memory.max", "536870912\n"}},
         512 * MiB},
        {"v2 in a container: its cgroup is the mount's root",
         v2_mount,
         "0::/\n",
         {{"sys/fs/cgroup/memory.max", "268435456\n"}},
         256 * MiB},
        {"v2 without any limit",
         v2_mount,
         "0::/a\n",
         {{"sys/fs/cgroup/a/memory.max", "max\n"}},
         vormel::unlimited},
        {"v1: the memory controller, named among others",
         v1_mount,
         "5:cpu:/elsewhere\n4:blkio,memory:/job\n",
         {{"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_huge},
          {"sys/fs/cgroup/cpu/elsewhere/memory.limit_in_bytes", "1\n"}},
         2048 * MiB},
        {"v1: a mount of a part of the hierarchy",
         "40 36 0:36 /job /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
         "4:memory:/job/step\n",
         {{"sys/fs/cgroup/memory/step/memory.limit_in_bytes", "3145728\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_huge}},
         3 * MiB},
        {"hybrid: v1's memory controller, v2 without it",
         v1_mount + "41 36 0:37 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         "4:memory:/job\n0::/job\n",
         {{"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "4194304\n"}},
         4 * MiB},
        {"no cgroup file system",
         "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
         "0::/\n",
         {},
         vormel::unlimited},
    };
    for (const auto& c : cases) {
        const Workdir root(c.files);
        ASSERT_FALSE(root.path.empty());
        EXPECT_EQ(vormel::cgroup_memory_limit(c.mountinfo, c.cgroup, root.path), c.bytes) << c.what;
    }
}

// The room below each limit is the limit less what the process uses of it.
TEST(MemoryBudget, ResourceLimitsLeaveTheirRoomBelowThem) {
    const ProcessResult r = run_in_child([] {
        const std::string status = "VmPeak:  300000 kB\nVmSize:  204800 kB\nVmData:  102400 kB\n";
        if (vormel::rlimit_room(status) != vormel::unlimited) return 1;
        struct rlimit data = {1024 * MiB, RLIM_INFINITY};
        if (setrlimit(RLIMIT_DATA, &data) != 0) return 2;
        if (vormel::rlimit_room(status) != 924 * MiB) return 3;
        struct rlimit space = {512 * MiB, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &space) != 0) return 4;
        if (vormel::rlimit_room(status) != 312 * MiB) return 5;
        // A process already past its limit has no room.
        if (vormel::rlimit_room("VmSize: 1048576 kB\n") != 0) return 6;
        return 0;
    });
    EXPECT_EQ(r.exitstatus, 0);
}

// A run under an address-space limit is refused with its line, not killed:
// the closed 14-cube's 4,782,969 cells are admitted on an ordinary machine,
// not within 300 MB.
TEST(MemoryBudget, ARunUnderAnAddressSpaceLimitIsRefusedWithALine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    std::string cube = "Type of set : C\nSpace Dimension : 14\n[0,1]";
    for (int axis = 1; axis < 14; ++axis) cube += " x [0,1]";
    const Workdir dir(Files{{"c14.txt", cube}});
    const ProcessResult r =
        run_process("/usr/bin/prlimit",
                    {"--as=300000000", VORMEL_EXE, "closedhull", "c14.txt", "-b"}, dir.path);
    ASSERT_EQ(r.starterror, "");
    EXPECT_EQ(r.termsignal, 0);
    EXPECT_EQ(r.exitstatus, 20);
    const std::string err = "vormel: cannot read c14.txt: it could need more than the ";
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    const std::string head =
        banner +
        "Impossible to read the cubical set with all its faces: it could need more "
        "than the ";
    const std::string tail = " MB of memory of this machine.\n" + load("c14.txt") + timeline;
    const std::string out = masktime(r.out);
    ASSERT_GT(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The room is what the limit leaves: a few MB less than 286 MB.
    const int mb = std::stoi(out.substr(head.size()));
    EXPECT_GT(mb, 240);
    EXPECT_LT(mb, 287);
    EXPECT_EQ(r.err.substr(err.size()), std::to_string(mb) + " MB of memory of this machine.\n");
}

}  // namespace

namespace {

// An all-black raw bitmap of side n.
std::string black_bitmap(int n) {
    const std::size_t row = static_cast<std::size_t>(n + 7) / 8;
    return "P4\n" + std::to_string(n) + " " + std::to_string(n) + "\n" +
           std::string(row * static_cast<std::size_t>(n), '\xff');
}

// Below what a picture's closure takes, every limit gives the refusal's line,
// never a run that runs out of memory: the budget counts all the hull and
// the reader hold at their peak, the room they reserve included.
TEST(MemoryBudget, BlackPicturesAreRefusedUnderEveryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    const Workdir dir(
        Files{{"black2k.pbm", black_bitmap(2000)}, {"black3k.pbm", black_bitmap(3000)}});
    for (const char* picture : {"black2k.pbm", "black3k.pbm"})
        for (const char* command : {"closedhull", "homology", "persistence"})
            for (const char* limit : {"--as=60000000", "--as=100000000", "--as=150000000",
                                      "--as=250000000", "--as=400000000", "--as=700000000"}) {
                const std::string what = std::string(command) + " " + picture + " " + limit;
                const ProcessResult r = run_process(
                    "/usr/bin/prlimit", {limit, VORMEL_EXE, command, picture, "-b"}, dir.path);
                ASSERT_EQ(r.starterror, "") << what;
                EXPECT_EQ(r.termsignal, 0) << what;
                const std::string out = masktime(r.out);
                EXPECT_EQ(out.find("not enough memory"), std::string::npos) << what << "\n" << out;
                if (r.exitstatus == 0) {
                    EXPECT_EQ(r.err, "") << what;
                    continue;
                }
                // A refused input is told on the error stream too, in one line;
                // a refused operation only on the console.
                if (r.exitstatus == 20) {
                    EXPECT_EQ(r.err.rfind(std::string("vormel: cannot read ") + picture + ": ", 0),
                              0u)
                        << what << "\n"
                        << r.err;
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what;
                } else {
                    EXPECT_EQ(r.err, "") << what;
                }
                EXPECT_TRUE(r.exitstatus == 20 || r.exitstatus == 21) << what << "\n" << out;
                // The persistence of a grid that was read says what it needs.
                const bool needs = out.find("Impossible to compute the persistence: it needs about ") !=
                                   std::string::npos;
                EXPECT_TRUE(out.find("MB of memory of this machine") != std::string::npos ||
                            (needs && std::string(command) == "persistence" &&
                             out.find(" MB are available.\n") != std::string::npos))
                    << what << "\n"
                    << out;
            }
}

}  // namespace

namespace {

// The persistence of an array that is read but whose pairs would not fit is
// refused with what it needs, before any pair is computed or any file
// written; at the limit's room or above it, the same run gives its pairs.
TEST(MemoryBudget, APersistenceThatWouldNotFitSaysWhatItNeeds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    // 96^3 bytes: about 7 MB as they are read, 49 MB for the pairs.
    const Workdir dir(
        Files{{"v.npy", npy_array("|u1", false, "(96, 96, 96)", std::string(96 * 96 * 96, '\7'))}});
    const ProcessResult r = run_process(
        "/usr/bin/prlimit", {"--as=40000000", VORMEL_EXE, "persistence", "v.npy", "-b", "-o", "p.txt"},
        dir.path);
    ASSERT_EQ(r.starterror, "");
    EXPECT_EQ(r.termsignal, 0);
    EXPECT_EQ(r.exitstatus, 21);
    EXPECT_EQ(r.err, "");
    const std::string head = banner + load("v.npy") +
                             "Impossible to compute the persistence: it needs about 49 MB, and ";
    const std::string out = masktime(r.out);
    ASSERT_GT(out.size(), head.size());
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_NE(out.find(" MB are available.\n" + timeline), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(dir.path + "/p.txt").good());

    const ProcessResult fits = run_process(
        "/usr/bin/prlimit", {"--as=400000000", VORMEL_EXE, "persistence", "v.npy"}, dir.path);
    EXPECT_EQ(fits.exitstatus, 0) << fits.out;
    EXPECT_EQ(masktime(fits.out), banner + load("v.npy") + "\n0 7 inf (0) x (0) x (0) -\n" + timeline);
}

}  // namespace
