// Output files that are whole or absent.

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_buffers.h"
#include "safe_file.h"

namespace vormel {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// A new file beside another, removed again unless kept. Its name holds the
// process number, so that runs writing one file at once never share it; it
// is named after the other file unless that name is too long to lengthen.
class sparefile {
public:
    explicit sparefile(const std::string& beside) {
        const std::string pid = std::to_string(::getpid());
        if (!make(beside + "." + pid + "-") && error == std::errc::filename_too_long) {
            const std::size_t slash = beside.rfind('/');
            const std::string directory =
                slash == std::string::npos ? "" : beside.substr(0, slash + 1);
            make(directory + ".vormel." + pid + "-");
        }
    }
    sparefile(const sparefile&) = delete;
    sparefile& operator=(const sparefile&) = delete;
    ~sparefile() {
        if (fd >= 0) ::close(fd);
        if (!kept && !error) ::unlink(path.c_str());
    }

    // Closes the file; false when the system reports that its bytes did not
    // all reach it.
    bool close() {
        const bool closed = ::close(fd) == 0;
        fd = -1;
        return closed;
    }
    void keep() { kept = true; }

    // Tries the names stem + n + ".tmp" for n = 0, 1, ...; false with the
    // reason when no file could be made.
    bool make(const std::string& stem) {
        for (int n = 0; n < 100; ++n) {
            path = stem + std::to_string(n) + ".tmp";
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                error.clear();
                return true;
            }
            error = last_error();
            if (errno != EEXIST) break;
        }
        return false;
    }

    std::string path;
    int fd = -1;
    std::error_code error;  // why the file could not be made
    bool kept = false;
};

std::error_code write_to(int fd, const safe_file::content& what) {
    vormel::output_buffer buffer(fd);
    std::ostream out(&buffer);
    what(out);
    out.flush();
    if (buffer.error()) return buffer.error();
    if (!out) return std::make_error_code(std::errc::io_error);
    return {};
}

std::error_code write_in_place(const std::string& name, const safe_file::content& what) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error = write_to(fd, what);
    if (::close(fd) != 0 && !error) error = last_error();
    return error;
}

}  // namespace

// Files that exist are compared as files (links and all); a name of a file
// that does not exist is compared as the place it names, so every spelling
// of one path is the same file.
bool safe_file::same(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool a_exists = fs::exists(a, error);
    const bool b_exists = fs::exists(b, error);
    if (a_exists && b_exists) return fs::equivalent(a, b, error);
    if (a_exists != b_exists) return false;
    const fs::path place_a = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return a == b;
    const fs::path place_b = fs::weakly_canonical(fs::absolute(b, error), error);
    if (error) return a == b;
    return place_a == place_b;
}

std::error_code safe_file::write(const std::string& name, const content& what) {
    struct stat old;
    std::string target = name;
    const bool exists = ::stat(name.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(old.st_mode)) return write_in_place(name, what);
        std::error_code error;
        target = std::filesystem::canonical(name, error).string();
        if (error) return error;
        const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return last_error();
        ::close(fd);
    }

    sparefile spare(target);
    if (spare.error) return spare.error;
    if (exists && ::fchmod(spare.fd, old.st_mode & 07777) != 0) return last_error();
    std::error_code error = write_to(spare.fd, what);
    // Renamed only once its bytes are on the disk, so that the file is whole
    // even after a crash.
    if (!error && ::fsync(spare.fd) != 0) error = last_error();
    if (!spare.close() && !error) error = last_error();
    if (error) return error;
    if (::rename(spare.path.c_str(), target.c_str()) != 0) return last_error();
    spare.keep();
    return {};
}

}  // namespace vormel
