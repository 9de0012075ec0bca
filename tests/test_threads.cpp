// Tests of the threads room: the cores the process may use, work run in parts
// over threads against the plain loop, and the progress line on a terminal
// and nowhere else.

#include "threads.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "progress.h"
#include "vormel_process.h"

namespace {

namespace fs = std::filesystem;
using vormel::thread_count;

// The mask is narrowed inside a child, so the test process keeps its own cores for the tests that
// follow. A failed sched_setaffinity gives status 2, which the check of the status below catches
// apart from a wrong count.
TEST(Cores, OneUnderAnAffinityOfOneCore) {
    const vormeltest::ProcessResult r = vormeltest::run_in_child([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return 2;
        std::cout << vormel::affinity_cores() << ' ' << vormel::usable_cores() << ' '
                  << thread_count::all().value();
        return 0;
    });
    EXPECT_EQ(r.exitstatus, 0);
    EXPECT_EQ(r.out, "1 1 1");
}

// The kernel's own mask is the measure here, so the test holds on a machine of any number of
// cores. A quota can lower the usable cores below the mask's count but not raise them above it,
// hence two bounds and no exact value.
TEST(Cores, TheAffinityMaskBoundsTheCount) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(vormel::affinity_cores(), static_cast<unsigned>(CPU_COUNT(&mask)));
    EXPECT_GE(vormel::usable_cores(), 1u);
    EXPECT_LE(vormel::usable_cores(), vormel::affinity_cores());
}

// A root directory with the files of a process's cgroups, removed afterwards.
class FakeRoot {
public:
    FakeRoot() : path(vormeltest::make_temp_dir("vormel_cgroup")) {}
    ~FakeRoot() { fs::remove_all(path); }
    void put(const std::string& name, const std::string& text) const {
        // The name has to be relative, as in the table below: joining an absolute name to a path
        // would drop the root and write outside it.
        const fs::path file = fs::path(path) / name;
        // An ofstream makes no directories, so the parents of a file such as
        // sys/fs/cgroup/app.slice/cpu.max come first.
        fs::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the code under test reads it.
        std::ofstream(file) << text;
    }
    const std::string path;
};

TEST(Cores, TheQuotaOfTheProcessCgroupInCores) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // Empty where no quota applies, which differs from a quota of one core.
        std::optional<unsigned> cores;
    } rows[] = {
        {"v2: 2.5 cores round up",
         {{"proc/self/cgroup", "0::/app.slice/run\n"},
          {"sys/fs/cgroup/app.slice/run/cpu.max", "250000 100000\n"}},
         3},
        {"v2: no quota",
         {{"proc/self/cgroup", "0::/app.slice/run\n"},
          {"sys/fs/cgroup/app.slice/run/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2: the least quota on the way to the root",
         {{"proc/self/cgroup", "0::/app.slice/run\n"},
          {"sys/fs/cgroup/app.slice/run/cpu.max", "800000 100000\n"},
          {"sys/fs/cgroup/app.slice/cpu.max", "200000 100000\n"}},
         2},
        {"v2: below one core is one",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         1},
        {"v2: a container sees its cgroup as the root",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
         4},
        {"v2 mounted as unified beside v1",
         {{"proc/self/cgroup", "4:memory:/x\n0::/x\n"},
          {"sys/fs/cgroup/unified/x/cpu.max", "700000 100000\n"}},
         7},
        {"v1: quota over period",
         {{"proc/self/cgroup", "5:memory:/m\n3:cpu,cpuacct:/job\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "600000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         6},
        {"v1: a quota of -1 is none",
         {{"proc/self/cgroup", "1:cpu:/job\n"},
          {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1: cpuacct alone is not cpu",
         {{"proc/self/cgroup", "2:cpuacct:/job\n"},
          {"sys/fs/cgroup/cpuacct/job/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"nothing to read", {}, std::nullopt},
        {"files that hold no numbers",
         {{"proc/self/cgroup", "garbage\n0::/g\n"}, {"sys/fs/cgroup/g/cpu.max", "a b\n"}},
         std::nullopt},
    };
    for (const auto& row : rows) {
        // A new root for each row, so that no file of one row is found by the next.
        const FakeRoot root;
        for (const auto& [name, text] : row.files) root.put(name, text);
        EXPECT_EQ(vormel::cgroup_cores(root.path), row.cores) << row.what;
        const unsigned usable = vormel::usable_cores(root.path);
        // The expected count follows the machine: on two cores the row with a quota of 7 expects
        // 2, and a row without a quota expects what the affinity mask gives.
        EXPECT_EQ(usable, row.cores ? std::min(*row.cores, vormel::affinity_cores())
                                    : vormel::affinity_cores())
            << row.what;
    }
}

// Numbers out of range are brought to the nearest end and not refused: 0 becomes 1, and 5000
// becomes the most.
TEST(ThreadCount, IsFromOneToTheMost) {
    EXPECT_EQ(thread_count(0).value(), 1u);
    EXPECT_EQ(thread_count(7).value(), 7u);
    EXPECT_EQ(thread_count(5000).value(), thread_count::most);
    EXPECT_EQ(thread_count::one(), thread_count(1));
}

const unsigned thread_numbers[] = {1, 2, 3, 7};

// Each part a sum of its own, as a plain loop makes it.
std::uint64_t part_sum(std::size_t part) {
    std::uint64_t sum = 0;
    // The length varies from 1000 to 1016 steps, so parts differ a little in work. Part 0 adds 0
    // to 999, which is 499500. Each term is below 1009, so the sum stays far from overflowing.
    for (std::size_t i = 0; i < 1000 + part % 17; ++i) sum += (part * 2654435761u + i) % 1009;
    return sum;
}

TEST(RunParts, EveryPartOnceAsTheLoopDoesIt) {
    // No parts at all is a case too: the call has to return with nothing run, and both vectors
    // stay empty.
    for (const std::size_t parts : {0u, 1u, 2u, 5u, 1000u}) {
        std::vector<std::uint64_t> loop(parts);
        for (std::size_t part = 0; part < parts; ++part) loop[part] = part_sum(part);
        for (const unsigned n : thread_numbers) {
            std::vector<std::uint64_t> sums(parts, 0);
            // Atomic, because a part wrongly given to two threads at once could lose a count in a
            // plain int and pass for one run. The sums need no such care, as each part writes its
            // own element.
            std::vector<std::atomic<int>> runs(parts);
            vormel::run_parts(parts, thread_count(n), [&](std::size_t part) {
                sums[part] = part_sum(part);
                ++runs[part];
            });
            EXPECT_EQ(sums, loop) << parts << " parts, " << n << " threads";
            for (std::size_t part = 0; part < parts; ++part)
                EXPECT_EQ(runs[part].load(), 1) << part << " of " << parts << ", " << n;
        }
    }
}

TEST(RunParts, AnExceptionComesBackToTheCaller) {
    for (const unsigned n : thread_numbers) {
        EXPECT_THROW(vormel::run_parts(100, thread_count(n),
                                       [](std::size_t part) {
                                           if (part == 37) throw std::bad_alloc();
                                       }),
                     std::bad_alloc)
            << n;
        // Of several parts that throw, the first in the numbering, as on one thread.
        try {
            // Parts 7, 57, 107 and so on up to 457 throw. On several threads a later one may throw
            // earlier in time, yet the caller must get that of part 7, so the outcome doesn't
            // depend on the number of threads.
            vormel::run_parts(500, thread_count(n), [](std::size_t part) {
                if (part % 50 == 7) throw std::runtime_error("part " + std::to_string(part));
            });
            ADD_FAILURE() << n << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 7") << n;
        }
    }
}

TEST(WriteParts, TheTextsJoinedInOrder) {
    // Appends to what is there and never clears it, since the plain loop below passes one string
    // through all the parts. The pieces are of uneven length: part 0 gives "0,", part 1 gives
    // "31,32,", and part 13 is back to one number, "403,".
    const auto text = [](std::size_t part, std::string& into) {
        for (std::size_t i = 0; i <= part % 13; ++i) into += std::to_string(part * 31 + i) + ",";
    };
    for (const std::size_t parts : {0u, 1u, 3u, 29u, 400u}) {
        std::string loop;
        for (std::size_t part = 0; part < parts; ++part) text(part, loop);
        for (const unsigned n : thread_numbers) {
            std::ostringstream out;
            vormel::write_parts(out, parts, thread_count(n), text);
            EXPECT_EQ(out.str(), loop) << parts << " parts, " << n << " threads";
        }
    }
}

// --- progress ---------------------------------------------------------------

// Counts what it is told.
class Listener final : public vormel::progress {
public:
    explicit Listener(bool listens) : listens_(listens) {}
    bool listening() const override { return listens_; }
    // Keeps the shares in the order told, which the test of rising shares relies on.
    void tell(const vormel::phase&, double share) override { shares.push_back(share); }
    std::vector<double> shares;

private:
    bool listens_;
};

TEST(Progress, APhaseTellsEveryFewThousandItemsAndOnlyAListener) {
    for (const bool listens : {false, true}) {
        Listener listener(listens);
        {
            // The phase lives in a block of its own, so that whatever its destructor tells is
            // among the shares before they are checked.
            vormel::phase_progress phase(listener, {"persistence", 1, 2, ""}, 100000);
            for (int i = 0; i < 100000; ++i) phase.done();
        }
        if (!listens) {
            EXPECT_TRUE(listener.shares.empty());
            continue;
        }
        // Between 11 and 99 tells for 100000 items, so on average one for every thousand to nine
        // thousand items. The bounds leave the exact step free.
        ASSERT_GT(listener.shares.size(), 10u);
        EXPECT_LT(listener.shares.size(), 100u);
        EXPECT_TRUE(std::is_sorted(listener.shares.begin(), listener.shares.end()));
        // The shares are in rising order by the check above, so the last is the largest and bounds
        // them all.
        EXPECT_LE(listener.shares.back(), 1.0);
    }
}

// A share of 0.625 shows as 62, not 63, and one below zero shows as 0. An empty detail leaves no
// second blank before the dots.
TEST(Progress, TheLine) {
    EXPECT_EQ(vormel::terminal_progress::line({"persistence", 3, 5, "dimension 0"}, 0.625),
              "vormel: persistence 3/5 dimension 0 ... 62 %");
    EXPECT_EQ(vormel::terminal_progress::line({"listing", 1, 1, ""}, 1),
              "vormel: listing 1/1 ... 100 %");
    EXPECT_EQ(vormel::terminal_progress::line({"x", 1, 2, ""}, -3), "vormel: x 1/2 ... 0 %");
}

// What a child writes on a pseudo-terminal, its standard streams, read to
// the child's end: the child runs `child_does` and ends with status 0 (or
// execs), as the test expects.
std::string told_on_a_terminal(const std::function<void()>& child_does) {
    int master = -1;
    // The child gets the terminal's other end as its standard input, output and error, so both
    // output streams arrive mixed in the one text read from master.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    if (child == 0) {
        child_does();
        std::cerr << std::flush;
        // Ends the child without running exit handlers or returning into the test runner, of which
        // it holds a copy. It flushes no streams, hence the flush before it.
        _exit(0);
    }
    std::string text;
    char chunk[256];
    // Reads before waiting, because a child that fills the terminal's buffer would block and never
    // end. Once the child's end is closed, Linux reports an error on the master and not an end of
    // file; the test for more than 0 stops at either.
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;) text.append(chunk, got);
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    // The exit status has meaning only if the child exited by itself, so that is asked first; a
    // child killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

// What a child writes on its standard error, that stream a pseudo-terminal
// or a pipe, when it tells a phase at 62 % then at 100 % and finishes.
std::string told_on(bool terminal, std::chrono::seconds after) {
    const auto tell = [after] {
        vormel::terminal_progress shown(STDERR_FILENO, after);
        shown.tell({"persistence", 3, 5, "dimension 0"}, 0.62);
        // The same line told again: the expected text holds it once, so a repeat must write
        // nothing.
        shown.tell({"persistence", 3, 5, "dimension 0"}, 0.62);
        shown.tell({"persistence", 4, 5, ""}, 1);
        shown.finish();
        // Marks where the cursor stands after the clearing, and is all that remains when no line
        // was shown.
        std::cerr << "end";
    };
    if (!terminal) {
        const vormeltest::ProcessResult r = vormeltest::run_in_child([&] {
            tell();
            return 0;
        });
        EXPECT_EQ(r.exitstatus, 0);
        return r.err;
    }
    return told_on_a_terminal(tell);
}

TEST(Progress, OneLineRewrittenInPlaceOnATerminalAndCleared) {
    const std::string first = "vormel: persistence 3/5 dimension 0 ... 62 %";
    const std::string second = "vormel: persistence 4/5 ... 100 %";
    // The first line has 44 characters and the second 33, so 11 blanks cover the rest of the
    // first. The clearing then needs only 33 blanks, as the tail is blank already, and a last
    // return puts "end" at the start of the line.
    EXPECT_EQ(told_on(true, std::chrono::seconds(0)),
              "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') + "\r" +
                  std::string(second.size(), ' ') + "\rend");
}

// Each case leaves one reason for silence: on the terminal the hour's delay has not passed, and on
// the pipe there is no delay to wait for.
TEST(Progress, NothingBeforeItsTimeNorOnAPipe) {
    EXPECT_EQ(told_on(true, std::chrono::seconds(3600)), "end");
    EXPECT_EQ(told_on(false, std::chrono::seconds(0)), "end");
}

// The program's persistence of a volume that takes some seconds on one
// thread: its standard error a pseudo-terminal, the phases are shown in one
// line rewritten in place and cleared at the end; a pipe, nothing.
TEST(Progress, APersistenceRunShowsItsPhasesOnATerminalOnly) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the run takes minutes under ThreadSanitizer";
#endif
    // The process number in the name keeps runs at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vormel-progress-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string volume = (dir / "noise.npy").string();
    {
        // 112^3 uniform float32, in the layout of a version 1.0 array file.
        const int side = 112;
        // Ten bytes stand before the header: six of magic, two of version, two of length. With
        // them and the closing newline the whole must be a multiple of 64. This text has 68
        // characters, so 49 blanks bring the total to 128.
        std::string header =
            "{'descr': '<f4', 'fortran_order': False, 'shape': (112, 112, 112), }";
        while ((10 + header.size() + 1) % 64 != 0) header += ' ';
        header += '\n';
        std::ofstream out(volume, std::ios::binary);
        // The length is written low byte first and counts the blanks and the newline, here 118.
        out << "\x93NUMPY" << '\x01' << '\0' << static_cast<char>(header.size())
            << static_cast<char>(header.size() >> 8) << header;
        // A fixed seed, so each run of the test has the same noise to work on.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(0, 1);
        // 112 cubed is 1404928 values, or 5619712 bytes. They are written as they lie in memory,
        // which matches the '<f4' of the header on a little-endian machine.
        for (long i = 0; i < long{side} * side * side; ++i) {
            const float v = uniform(random);
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    const std::string told = told_on_a_terminal([&] {
        // The results go to /dev/null, since standard output is the same terminal and would mix
        // with the progress line.
        std::freopen("/dev/null", "w", stdout);
        // Returns only if the program could not be started; the status 127 below then fails the
        // check in told_on_a_terminal.
        execl(VORMEL_EXE, VORMEL_EXE, "persistence", volume.c_str(), "-j", "1", "-b",
              static_cast<char*>(nullptr));
        _exit(127);
    });
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the line.
    EXPECT_EQ(told.rfind("\rvormel: persistence ", 0), 0u) << told;
    EXPECT_NE(told.find(" ... "), std::string::npos) << told;
    EXPECT_EQ(told.find('\n'), std::string::npos) << told;
    // Cleared: the last line written is blanks, and the cursor back at its start.
    const std::size_t last = told.rfind('\r', told.size() - 2);
    ASSERT_NE(last, std::string::npos) << told;
    EXPECT_EQ(told.back(), '\r');
    // The search for the last return began before the final character, so it found the one that
    // opens the blanks. In "\rab\r  \r" that is position 3, and the first character after it that
    // is no blank is the final return at 6, the size less one.
    EXPECT_EQ(told.find_first_not_of(' ', last + 1), told.size() - 1) << told;

    // The same command with its standard error not a terminal, so the silence comes from the
    // stream and not from a shorter run.
    const vormeltest::ProcessResult piped =
        vormeltest::run_process(VORMEL_EXE, {"persistence", volume, "-j", "1", "-b"}, dir.string());
    EXPECT_EQ(piped.exitstatus, 0);
    EXPECT_EQ(piped.err, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
