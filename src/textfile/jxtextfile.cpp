/*
 * Turns a character stream into numbers, words and matched phrases, using one character of
 * lookahead, curchar, and a running line count. advance moves the lookahead; ignorespaces skips
 * blanks and comments, counting each line feed as it leaves it behind. The parsing methods reach
 * their tokens through these two, directly or by checkchar and readchar. A stream must be
 * attached, by constructor or open, before anything can be read.
 */
#include "jxtextfile.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

// readnumber saturates at 2^40, so it needs more than 32 bits.
static_assert(sizeof(long) >= 8, "JXtextfile::readnumber needs a 64-bit long");

namespace {

inline bool isdigitchar(int c) { return c >= '0' && c <= '9'; }

inline int asciilower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

JXtextfile::JXtextfile() : curchar(-1), curline(0), ownstream(nullptr), stream(nullptr) {}

JXtextfile::JXtextfile(std::istream& in)
    : curchar(10),
      curline(0),
      ownstream(nullptr),
      stream(&in),
      source(in.good() ? in.rdbuf() : nullptr) {}

JXtextfile::JXtextfile(char* name) : JXtextfile(static_cast<const char*>(name)) {}

JXtextfile::JXtextfile(const char* name) : JXtextfile() { open(name); }

JXtextfile::~JXtextfile() { close(); }

int JXtextfile::open(char* name) { return open(static_cast<const char*>(name)); }

int JXtextfile::open(const char* name) {
    if (stream != nullptr) return 1;
    if (name == nullptr) {
        ownstream = nullptr;
        return -1;
    }
    std::ifstream* f = new std::ifstream(name, std::ios_base::in);
    if (!f->is_open()) {
        delete f;
        ownstream = nullptr;
        stream = nullptr;
        return -1;
    }
    ownstream = f;
    stream = f;
    source = f->good() ? f->rdbuf() : nullptr;
    curline = 0;
    curchar = 10;
    return 0;
}

void JXtextfile::close() {
    if (ownstream != nullptr) {
        ownstream->close();
        delete ownstream;
        ownstream = nullptr;
    }
    stream = nullptr;
    source = nullptr;
}

JXtextfile::operator int() const {
    if (stream == nullptr) return 0;
    return ownstream != nullptr ? 1 : 13;
}

int JXtextfile::linenumber() const {
    if (stream == nullptr) return 0;
    return curline;
}

void JXtextfile::ignorespaces() {
    if (stream == nullptr) return;
    for (;;) {
        if (curchar == ';') {
            // Drop the comment; its line end stays as the lookahead.
            do advance();
            while (curchar != 10 && curchar != -1);
            continue;
        }
        if (curchar == -1) return;
        if (curchar == 10) ++curline;
        if (!space(curchar)) return;
        advance();
    }
}

void JXtextfile::ignoreline() {
    if (stream == nullptr) return;
    if (curchar == -1) return;
    // The lookahead is overwritten next, so a line feed there must be counted now. The ';' then
    // makes ignorespaces drop the rest as a comment.
    if (curchar == 10) ++curline;
    curchar = ';';
    ignorespaces();
}

long JXtextfile::readnumber(long def, int skipdelims) {
    if (stream == nullptr) return 0;
    if (skipdelims != 0) {
        // In a pair such as 3,4 a caller can see the comma with checkchar and leave it: the next
        // call skips it here and returns 4.
        for (;;) {
            const int c = checkchar();
            if (c != ':' && c != '=' && c != ',') break;
            readchar();
        }
    }
    if (checkchar() == '+') readchar();
    bool negative = false;
    if (checkchar() == '-') {
        readchar();
        negative = true;
    }
    if (!isdigitchar(checkchar())) return def;
    // Every digit is consumed; the magnitude saturates at the cap, so the
    // arithmetic never overflows (value <= cap implies value*10+9 < 2^44).
    long value = 0;
    // Digits are taken without checkchar, so a blank ends the number: 12 3 gives 12 and leaves 3.
    do {
        value = std::min(value * 10 + (curchar - '0'), jxtextfile_numbercap);
        advance();
    } while (isdigitchar(curchar));
    return negative ? -value : value;
}

int JXtextfile::readphrase(char* phrase) { return readphrase(static_cast<const char*>(phrase)); }

int JXtextfile::readphrase(const char* phrase) {
    std::string mismatch;
    if (matchphrase(phrase, mismatch) == 0) return 0;
    std::cout << mismatch << std::endl;
    return -1;
}

int JXtextfile::matchphrase(const char* phrase, std::string& mismatch) {
    if (stream == nullptr || phrase == nullptr) return 0;
    const char* p = phrase;
    while (*p != '\0' && space(static_cast<unsigned char>(*p))) ++p;
    while (*p != '\0') {
        // readchar skips blanks in the input as the loop does in the phrase, so Typeofset: matches
        // Type of set :. At the end it gives -1, which equals no phrase character.
        const int c = asciilower(readchar());
        const int q = asciilower(static_cast<unsigned char>(*p));
        if (c != q) {
            mismatch = "Error (line " + std::to_string(curline) + "): \"" + phrase + "\" expected.";
            return -1;
        }
        ++p;
        while (*p != '\0' && space(static_cast<unsigned char>(*p))) ++p;
    }
    return 0;
}

int JXtextfile::readword(char* buffer, int max) {
    if (stream == nullptr) return 0;
    ignorespaces();
    const int limit = max > 0 ? max - 1 : 0;
    int taken = 0;
    // A ';' inside a word is kept. With max 4, abcdef yields abc and returns 4; the next call
    // continues with def.
    while (curchar != -1 && !space(curchar) && taken < limit) {
        if (buffer != nullptr) buffer[taken] = static_cast<char>(curchar);
        ++taken;
        advance();
    }
    if (buffer != nullptr && max >= 1) buffer[taken] = '\0';
    return taken + 1;
}
