#ifndef VRXSAFEFILE_H
#define VRXSAFEFILE_H

#include <functional>
#include <ios>
#include <iosfwd>
#include <string>

// The output files of a run, written so that no input is ever lost: a file
// that replaces an input is written beside it and renamed over it only once
// complete.
class VRXsafefile {
public:
    using content = std::function<void(std::ostream&)>;

    // Two names of one file: the same file when both exist, the same place
    // when neither does (every spelling of a path alike).
    static bool same(const std::string& a, const std::string& b);

    // Creates or truncates the file and writes what into it; false unless
    // every byte reached the file.
    static bool write(const std::string& name, std::ios::openmode mode, const content& what);

    // Replaces an existing file with what, written beside it and renamed over
    // it once complete, so that it is never left half written. As when it is
    // written in place, a file that may not be written is refused, a link
    // stays a link to the file replaced, and the file keeps its permissions.
    static bool replace(const std::string& name, std::ios::openmode mode, const content& what);
};

#endif
