#ifndef RUN_FIXTURE_H
#define RUN_FIXTURE_H

// What the end-to-end tests of a run share: the texts the program prints and
// writes, and a scratch directory of input files.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"
#include "vormel_process.h"

namespace vormeltest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Cells = std::vector<std::string>;

// A set in the representable form, as written.
inline std::string rep(int n, const Cells& cells) {
    std::string text = "Type of set : R\nSpace Dimension : " + std::to_string(n) +
                       "\n; Number of elementary cell : " + std::to_string(cells.size()) + "\n";
    for (const std::string& cell : cells) text += cell + "\n";
    return text;
}

// A closed set in the cubical form, as written: no line end after the last cube.
inline std::string cub(int n, const Cells& cubes) {
    std::string text = "Type of set : C\nSpace Dimension : " + std::to_string(n) +
                       "\n; Number of elements : " + std::to_string(cubes.size());
    for (const std::string& cube : cubes) text += "\n" + cube;
    return text;
}

inline std::string load(const std::string& name) { return "Load " + name + "\n"; }
inline std::string savedas(const std::string& name, const char* form) {
    return "Save file " + name + " as a " + form + " set .\n";
}
inline std::string saved(const std::string& name) { return "Save file " + name + "\n"; }
// The line of a text file refused for the cubical form of a set that is not closed.
inline std::string notclosed(const std::string& name) {
    return "Impossible to save the file " + name +
           ": the set is not closed, so it has no cubical form.\n";
}

// A fresh directory holding the given files, removed afterwards.
class Workdir {
public:
    explicit Workdir(const Files& files) : path(make_temp_dir("vormel_run")) {
        for (const auto& [name, bytes] : files) put(name, bytes);
    }
    Workdir(const Workdir&) = delete;
    Workdir& operator=(const Workdir&) = delete;
    ~Workdir() {
        if (!path.empty()) fs::remove_all(path);
    }
    void put(const std::string& name, const std::string& bytes) const {
        const fs::path file = fs::path(path) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Every regular file below the directory, by relative name.
    Files files() const {
        Files found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            found[fs::relative(entry.path(), path).generic_string()] = bytes.str();
        }
        return found;
    }

    const std::string path;
};

}  // namespace vormeltest

#endif
