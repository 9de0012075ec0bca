#ifndef VORMEL_SAFE_FILE_H
#define VORMEL_SAFE_FILE_H

#include <functional>
#include <iosfwd>
#include <string>
#include <system_error>

namespace vormel {

// The output files of a run, whole or absent: each is written beside its
// target and renamed over it only once complete, so that a failed write
// leaves the file as it was and nothing beside it, and runs writing one file
// at once leave the whole result of one of them.
class safe_file {
public:
    using content = std::function<void(std::ostream&)>;

    // Two names of one file: the same file when both exist, the same place
    // when neither does (every spelling of a path alike).
    static bool same(const std::string& a, const std::string& b);

    // Writes what into the file `name`. An existing file keeps its
    // permissions, a file that may not be written is refused, and a link
    // stays a link to the file replaced. What is not a regular file (a
    // device such as /dev/null, a pipe) is written in place. Returns the
    // system's reason for a failure, nothing when every byte reached the file.
    // A spare file is named NAME.PID-N.tmp; one left by a process that no
    // longer exists is removed by the next write of the same file.
    static std::error_code write(const std::string& name, const content& what);

    // From now on SIGINT, SIGTERM and SIGHUP, where they would end the
    // program, first remove the spare file being written, then end it as
    // the signal does. For a program that writes through this class; call
    // once, before any write.
    static void remove_spares_on_signals();
};

}  // namespace vormel

#endif
