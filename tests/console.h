#ifndef CONSOLE_H
#define CONSOLE_H

// What the program prints on standard output, caught for a test.

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

// Sends std::cout into a string for the lifetime of the object.
class CoutCapture {
public:
    CoutCapture() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    ~CoutCapture() { std::cout.rdbuf(saved_); }
    std::string str() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

// What f prints on standard output.
inline std::string printed(const std::function<void()>& f) {
    CoutCapture capture;
    f();
    return capture.str();
}

#endif
