#ifndef VORMEL_REFUSAL_H
#define VORMEL_REFUSAL_H

#include <string>
#include <utility>
#include <variant>

namespace vormel {

// What kind of refusal it is. The front end takes its exit status from the
// kind and the Python module its exception; neither reads the words.
enum class refusal_kind {
    unreadable_input,  // the input could not be read: malformed, cut short, of a type not read
    input_too_large,   // the input would not fit this machine or the program's sizes (a
                       // reader's size or memory limit, the closure of what it read)
    declined_operand,  // the operation declines its operand: a set that is not closed, a
                       // coordinate out of range, an embedding number that is not greater
    result_too_large,  // the result, or the work to make it, would not fit this machine or
                       // the program's limits (a hull, persistence of too many cells)
    overflow,          // a number would not fit the program's integers (homology)
    output_not_made,   // an output could not be made (a picture that cannot be drawn)
};

// How the console frames the sentences of a refusal. The module's one line
// is the sentences alone.
enum class framing {
    plain,   // the sentences, one a line
    headed,  // a line "Error" above them
    marked,  // each line begun " -!- ", as the readers report
};

// An operation that declines its operand says why, in the words the user is
// shown. The engine prints nothing; the front end (or a class the program's
// user calls directly) prints `text`, the module raises `words`.
//
// A refusal cannot be made without its kind: there is no default
// constructor and no constructor without one, so a new producer that
// forgets it does not compile.
struct refusal {
    // The sentences, one a line, joined by '\n', framed as `framed` says.
    refusal(refusal_kind what, const std::string& sentences, framing framed = framing::plain)
        : kind(what) {
        std::size_t from = 0;
        if (framed == framing::headed) text = "Error";
        for (;;) {
            const std::size_t end = sentences.find('\n', from);
            const std::string line = sentences.substr(from, end - from);
            if (!text.empty()) text += '\n';
            if (framed == framing::marked) text += " -!- ";
            text += line;
            if (!words.empty() && !line.empty()) words += ' ';
            words += line;
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }

    // A line above the others, as it stands (the scanner's line of a phrase
    // not found, above the reader's report).
    void put_above(const std::string& line) {
        text = line + '\n' + text;
        words = line + (words.empty() ? "" : " ") + words;
    }

    refusal_kind kind;
    std::string text;   // the console's lines, framed, without the last line end
    std::string words;  // the sentences alone in one line, for the module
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
