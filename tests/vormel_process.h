#ifndef VORMEL_PROCESS_H
#define VORMEL_PROCESS_H

// Runs a program as a child process for the tests, header-only (POSIX).
//
//   vormeltest::ProcessResult r = vormeltest::run_vormel({"union", "a.txt", "b.txt"}, dir);
//   EXPECT_EQ(r.exitstatus, 0);
//   EXPECT_EQ(r.out, expected_stdout);
//
// The child is started with fork and execv, without a shell, so every
// argument reaches it byte for byte (blanks, quotes, empty arguments, leading
// dashes). It runs in the given working directory (the caller's when the
// directory is empty), reads its standard input from /dev/null and inherits
// the environment. Its standard output and standard error are collected
// completely and separately.
//
// run_vormel starts the program built for the tests: VORMEL_EXE, a compile
// definition of every test target. make_temp_dir gives a fresh directory for
// runs that read or write files.
//
// A file size limit (in bytes, none when negative) makes every write past
// that size fail in the child, as on a full disk: SIGXFSZ is ignored there,
// so the write returns an error instead of ending the process.
//
// run_in_child runs a function of the test program itself in a forked child
// with the same collection of its outputs; the child ends with _exit and the
// function's return value, without the exit handlers of the test program.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vormeltest {

struct ProcessResult {
    // The exit status when the child ended normally, else -1.
    int exitstatus = -1;
    // The signal that ended the child, else 0.
    int termsignal = 0;
    // Everything the child wrote to standard output and standard error.
    std::string out;
    std::string err;
    // Empty when the child was started; otherwise why it could not be
    // (then exitstatus is -1 and termsignal 0).
    std::string starterror;
};

namespace detail {

inline void closefd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

inline bool makepipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

inline void closepipes(std::initializer_list<int*> pipes) {
    for (int* p : pipes) {
        closefd(p[0]);
        closefd(p[1]);
    }
}

// In the child: the file size limit, and SIGXFSZ ignored so that a write
// past it fails with an error. Async-signal-safe.
inline bool limitfilesize(long long filesizelimit) {
    if (filesizelimit < 0) return true;
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(filesizelimit);
    limit.rlim_max = static_cast<rlim_t>(filesizelimit);
    return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Reads both outputs of the child to their ends, together, so that a child
// filling one pipe never blocks while the other is being read; closes both.
inline void drain(int outfd, int errfd, ProcessResult& result) {
    struct pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openpipes = 2;
    char buffer[4096];
    while (openpipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --openpipes;
            }
        }
    }
    for (struct pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
}

// Waits for the child; false (with starterror set) when waiting failed.
inline bool reap(pid_t pid, ProcessResult& result, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.starterror = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

inline void setstatus(int status, ProcessResult& result) {
    if (WIFEXITED(status))
        result.exitstatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termsignal = WTERMSIG(status);
}

}  // namespace detail

// Runs `executable` with the arguments `args` (argv[1] on; argv[0] is the
// executable path) in `workdir`, waits for it, and returns its status and
// output.
inline ProcessResult run_process(const std::string& executable,
                                 const std::vector<std::string>& args,
                                 const std::string& workdir = std::string(),
                                 long long filesizelimit = -1) {
    ProcessResult result;

    // Everything the child needs is prepared before fork: after fork the
    // child only calls async-signal-safe functions.
    std::vector<std::string> argstore;
    argstore.reserve(args.size() + 1);
    argstore.push_back(executable);
    argstore.insert(argstore.end(), args.begin(), args.end());
    std::vector<char*> argvector;
    for (std::string& a : argstore) argvector.push_back(&a[0]);
    argvector.push_back(nullptr);

    int outpipe[2] = {-1, -1};
    int errpipe[2] = {-1, -1};
    int execpipe[2] = {-1, -1};  // carries errno from a failed chdir or exec
    if (!detail::makepipe(outpipe) || !detail::makepipe(errpipe) || !detail::makepipe(execpipe)) {
        result.starterror = std::string("pipe: ") + std::strerror(errno);
        detail::closepipes({outpipe, errpipe, execpipe});
        return result;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        result.starterror = std::string("fork: ") + std::strerror(errno);
        detail::closepipes({outpipe, errpipe, execpipe});
        return result;
    }

    if (pid == 0) {
        // The child. dup2 clears close-on-exec on the new descriptors 0, 1, 2;
        // all pipe ends themselves close on exec.
        int failure = 0;
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull < 0 || ::dup2(devnull, 0) < 0 || ::dup2(outpipe[1], 1) < 0 ||
            ::dup2(errpipe[1], 2) < 0)
            failure = errno;
        else if (!workdir.empty() && ::chdir(workdir.c_str()) != 0)
            failure = errno;
        else if (!detail::limitfilesize(filesizelimit))
            failure = errno;
        else {
            ::execv(argvector[0], argvector.data());
            failure = errno;
        }
        ssize_t ignored = ::write(execpipe[1], &failure, sizeof failure);
        static_cast<void>(ignored);
        ::_exit(127);
    }

    // The parent.
    detail::closefd(outpipe[1]);
    detail::closefd(errpipe[1]);
    detail::closefd(execpipe[1]);

    detail::drain(outpipe[0], errpipe[0], result);

    int childerror = 0;
    ssize_t got;
    do {
        got = ::read(execpipe[0], &childerror, sizeof childerror);
    } while (got < 0 && errno == EINTR);
    detail::closefd(execpipe[0]);

    int status = 0;
    if (!detail::reap(pid, result, status)) return result;
    if (got == static_cast<ssize_t>(sizeof childerror)) {
        result.starterror =
            "cannot start " + executable + " in '" + workdir + "': " + std::strerror(childerror);
        return result;
    }
    detail::setstatus(status, result);
    return result;
}

// Runs `function` in a forked child of the test program, its standard output
// and standard error going to the result, and its return value as the exit
// status. The test program must not run other threads.
inline ProcessResult run_in_child(const std::function<int()>& function) {
    ProcessResult result;
    int outpipe[2] = {-1, -1};
    int errpipe[2] = {-1, -1};
    if (!detail::makepipe(outpipe) || !detail::makepipe(errpipe)) {
        result.starterror = std::string("pipe: ") + std::strerror(errno);
        detail::closepipes({outpipe, errpipe});
        return result;
    }
    // Whatever the test program has buffered must not reach the child's output.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.starterror = std::string("fork: ") + std::strerror(errno);
        detail::closepipes({outpipe, errpipe});
        return result;
    }
    if (pid == 0) {
        int status = 127;
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull >= 0 && ::dup2(devnull, 0) >= 0 && ::dup2(outpipe[1], 1) >= 0 &&
            ::dup2(errpipe[1], 2) >= 0) {
            status = function();
            std::cout.flush();
            std::fflush(nullptr);
        }
        ::_exit(status);
    }
    detail::closefd(outpipe[1]);
    detail::closefd(errpipe[1]);
    detail::drain(outpipe[0], errpipe[0], result);
    int status = 0;
    if (detail::reap(pid, result, status)) detail::setstatus(status, result);
    return result;
}

#ifdef VORMEL_EXE
// Runs the vormel program of this build (VORMEL_EXE) with `args`.
inline ProcessResult run_vormel(const std::vector<std::string>& args,
                                const std::string& workdir = std::string(),
                                long long filesizelimit = -1) {
    return run_process(VORMEL_EXE, args, workdir, filesizelimit);
}
#endif

// Creates a new empty directory under $TMPDIR (or /tmp) and returns its
// path; empty on failure. The caller removes it, e.g. with
// std::filesystem::remove_all.
inline std::string make_temp_dir(const std::string& stem = "vormeltest") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + stem + ".XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) return std::string();
    return pattern;
}

// The Python the tests use: Debian's, which has python3-pil and python3-numpy.
constexpr const char* test_python = "/usr/bin/python3";

// Runs a Python script, given as its text, with test_python and the
// arguments; the script's file lives in a fresh directory for the run only.
inline ProcessResult run_python(const std::string& script, const std::vector<std::string>& args) {
    ProcessResult result;
    const std::string dir = make_temp_dir("vormel_py");
    if (dir.empty()) {
        result.starterror = "cannot make a directory for the script";
        return result;
    }
    const std::string path = dir + "/script.py";
    if (!(std::ofstream(path) << script)) {
        result.starterror = "cannot write " + path;
    } else {
        std::vector<std::string> all = {path};
        all.insert(all.end(), args.begin(), args.end());
        result = run_process(test_python, all);
    }
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
    return result;
}

}  // namespace vormeltest

#endif
