// Output files that are whole or absent.

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_buffers.h"
#include "safe_file.h"

namespace vormel {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The spare files being written, where a signal handler can find them without
// taking memory: a fixed table of names, each published only once whole.
struct spare_slot {
    volatile std::sig_atomic_t published = 0;  // read by the handler
    bool claimed = false;
    char name[PATH_MAX] = {};
};
spare_slot spare_slots[4];

// A slot for a new spare file, or null when all are taken (never while the
// outputs are written one after another).
spare_slot* claim_slot() {
    for (spare_slot& slot : spare_slots)
        if (!slot.claimed) {
            slot.claimed = true;
            return &slot;
        }
    return nullptr;
}

// Names the slot's file; a name too long for it is one no file can have.
void publish(spare_slot* slot, const std::string& name) {
    if (slot == nullptr) return;
    slot->published = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (name.size() >= sizeof slot->name) return;
    std::memcpy(slot->name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->published = 1;
}

void release(spare_slot* slot) {
    if (slot == nullptr) return;
    slot->published = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->claimed = false;
}

const int removing_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: removes the spare files, then ends the program by the
// signal itself, whose disposition is the default again.
extern "C" void remove_spares_and_end(int signal) {
    for (spare_slot& slot : spare_slots)
        if (slot.published) ::unlink(slot.name);
    ::raise(signal);
}

// The number of the process that made a spare file named prefix + "PID-N.tmp"
// in its directory, or 0 for any other name.
long spare_owner(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = name + prefix.size();
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p++ != '-' || pid > INT_MAX) return 0;
    if (*p < '0' || *p > '9') return 0;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strcmp(p, ".tmp") == 0 ? pid : 0;
}

// Removes the spare files that processes which no longer exist (killed
// before they could) left beside the target; this process has none yet.
void remove_stale_spares(const std::string& stem) {
    const std::size_t slash = stem.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : stem.substr(0, slash + 1);
    const std::string prefix = stem.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    // Removing entries while the directory is read is allowed; the names are
    // taken relative to it, so nothing here needs memory.
    while (const dirent* entry = ::readdir(listing)) {
        const long pid = spare_owner(entry->d_name, prefix);
        if (pid == 0) continue;
        if (pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// A new file beside another, removed again unless kept, also when the
// program is ended by a signal while it is written. Its name holds the
// process number, so that runs writing one file at once never share it and
// a spare file left by a killed run is known as such; it is named after the
// other file unless that name is too long to lengthen.
class sparefile {
public:
    explicit sparefile(const std::string& beside) : slot_(claim_slot()) {
        const std::string pid = std::to_string(::getpid());
        if (!make(beside + ".", pid) && error == std::errc::filename_too_long) {
            const std::size_t slash = beside.rfind('/');
            const std::string directory =
                slash == std::string::npos ? "" : beside.substr(0, slash + 1);
            make(directory + ".vormel.", pid);
        }
    }
    sparefile(const sparefile&) = delete;
    sparefile& operator=(const sparefile&) = delete;
    ~sparefile() {
        if (fd >= 0) ::close(fd);
        if (!kept && !error) ::unlink(path.c_str());
        release(slot_);
    }

    // Closes the file; false when the system reports that its bytes did not
    // all reach it.
    bool close() {
        const bool closed = ::close(fd) == 0;
        fd = -1;
        return closed;
    }
    void keep() { kept = true; }

    // Tries the names stem + pid + "-" + n + ".tmp" for n = 0, 1, ...; false
    // with the reason when no file could be made. Each name is published
    // before the file is made, so that no moment is left in which a signal
    // would find a file it does not know.
    bool make(const std::string& stem, const std::string& pid) {
        remove_stale_spares(stem);
        for (int n = 0; n < 100; ++n) {
            path = stem + pid + "-" + std::to_string(n) + ".tmp";
            publish(slot_, path);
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

private:
    spare_slot* slot_;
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

// Only where the signal would end the program as it is: one ignored (under
// nohup, say) or handled already stays so.
void safe_file::remove_spares_on_signals() {
    for (const int signal : removing_signals) {
        struct sigaction now;
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction removing = {};
        removing.sa_handler = remove_spares_and_end;
        // Back to the default on entry, and not blocked, so that the raise in
        // the handler ends the program at once.
        removing.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&removing.sa_mask);
        for (const int other : removing_signals)
            if (other != signal) sigaddset(&removing.sa_mask, other);
        ::sigaction(signal, &removing, nullptr);
    }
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
