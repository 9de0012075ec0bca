#ifndef VORMEL_REFUSAL_H
#define VORMEL_REFUSAL_H

#include <string>
#include <utility>
#include <variant>

namespace vormel {

// An operation that declines its operand says why in the words the user is
// shown: one or more lines, joined by '\n', without the last line end. The
// engine prints nothing; the front end (or a class the program's user calls
// directly) prints the text.
struct refusal {
    std::string text;
};

// The value an operation made, or its refusal.
template <class T>
class result {
public:
    result(T value) : made_(std::move(value)) {}
    result(refusal why) : made_(std::move(why)) {}

    explicit operator bool() const { return made_.index() == 0; }
    T& operator*() { return std::get<0>(made_); }
    const T& operator*() const { return std::get<0>(made_); }
    T* operator->() { return &std::get<0>(made_); }
    const T* operator->() const { return &std::get<0>(made_); }
    // Needs !*this.
    const refusal& why() const { return std::get<1>(made_); }

private:
    std::variant<T, refusal> made_;
};

}  // namespace vormel

#endif
