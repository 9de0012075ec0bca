// Output files that never lose an input.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "vrxsafefile.h"

namespace {

// A new file beside another, removed again unless kept.
class sparefile {
public:
    explicit sparefile(const std::string& beside) {
        for (int n = 0; n < 100 && !made; ++n) {
            path = beside + "." + std::to_string(n) + ".tmp";
            // Mode "x" creates the file only when no file of that name exists.
            if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
                made = std::fclose(file) == 0;
                if (!made) std::remove(path.c_str());
            }
        }
    }
    sparefile(const sparefile&) = delete;
    sparefile& operator=(const sparefile&) = delete;
    ~sparefile() {
        if (made) std::remove(path.c_str());
    }
    void keep() { made = false; }

    std::string path;
    bool made = false;
};

}  // namespace

// Files that exist are compared as files (links and all); a name of a file
// that does not exist is compared as the place it names, so every spelling
// of one path is the same file.
bool VRXsafefile::same(const std::string& a, const std::string& b) {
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

bool VRXsafefile::write(const std::string& name, std::ios::openmode mode, const content& what) {
    std::ofstream out(name, mode | std::ios::out | std::ios::trunc);
    if (!out) return false;
    what(out);
    out.close();
    return !out.fail();
}

bool VRXsafefile::replace(const std::string& name, std::ios::openmode mode, const content& what) {
    std::error_code error;
    const std::string target = std::filesystem::canonical(name, error).string();
    if (error || !std::ofstream(target, std::ios::out | std::ios::app)) return false;
    sparefile spare(target);
    if (!spare.made || !write(spare.path, mode, what)) return false;
    const std::filesystem::perms permissions = std::filesystem::status(target, error).permissions();
    if (!error) std::filesystem::permissions(spare.path, permissions, error);
    std::filesystem::rename(spare.path, target, error);
    if (error) return false;
    spare.keep();
    return true;
}
