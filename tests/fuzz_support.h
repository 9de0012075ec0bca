#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

// What the fuzz targets share: a failed check ends the run through abort(),
// which the fuzzer reports with the input, and the console is gathered into
// a string while an input is read.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace fuzzing {

[[noreturn]] inline void fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "fuzz target: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void require(bool ok, const char* what, const std::string& detail = std::string()) {
    if (!ok) fail(what, detail);
}

// std::cout gathered into a string for the lifetime of the object.
class console {
public:
    console() : saved_(std::cout.rdbuf(&text_)) {}
    ~console() { std::cout.rdbuf(saved_); }
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    std::string str() const { return text_.str(); }
    // What was printed since the last call.
    std::string take() {
        std::string s = text_.str();
        text_.str(std::string());
        return s;
    }

private:
    std::stringbuf text_;
    std::streambuf* saved_;
};

}  // namespace fuzzing

#endif
