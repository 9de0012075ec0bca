#ifndef JXTEXTFILE_H
#define JXTEXTFILE_H

// The line-counting text scanner JXtextfile and the free function
// space.  The scanner hands out an input stream as single characters, whole
// numbers, blank-separated words and expected phrases, skipping blanks, line
// ends and ;-comments between them and counting lines.

#include <fstream>
#include <istream>
#include <streambuf>
#include <string>

// 1 for the blank characters tab (9), line feed (10), carriage return (13)
// and space (32), else 0.  Form feed and vertical tab are not blanks.
inline int space(int c) { return (c == 9 || c == 10 || c == 13 || c == 32) ? 1 : 0; }

// readnumber does not overflow: the magnitude it accumulates saturates at
// this cap, which lies just above the 32-bit range.  A caller refuses a
// number that does not fit in 32 bits by testing the result against
// INT_MIN / INT_MAX; every value of 2^31 or more in magnitude, the cap
// included, lies outside that range.
constexpr long jxtextfile_numbercap = 1L << 40;

// Every reading operation on a scanner that is not attached (null stream)
// returns its neutral value at once: 0, -1 or nothing.  The lookahead and the
// line count are kept by the scanner's own operations; a caller that writes
// the fields breaks them.  Only readphrase prints.
class JXtextfile {
public:
    int curchar;  // lookahead, read but not handed out: 0..255, -1 at the end
    int curline;  // line ends skipped so far (the line number after the first skip)
    std::ifstream*
        ownstream;  // the file opened by open(), owned; null otherwise; when set, equals stream
    std::istream* stream;  // the stream read from; null when not attached

    JXtextfile();                  // not attached
    JXtextfile(std::istream& in);  // attached to in, which it never closes
    JXtextfile(char* name);        // open(name); its result is not reported
    JXtextfile(const char* name);
    ~JXtextfile();  // close()

    // The scanner may own a stream: not copyable (and so not movable).
    JXtextfile(const JXtextfile&) = delete;
    JXtextfile& operator=(const JXtextfile&) = delete;

    // 1: already attached, nothing changed; -1: the file cannot be opened,
    // the scanner is not attached; 0: opened and attached.
    int open(char* name);
    int open(const char* name);
    // Closes and destroys an owned file; an outside stream is left open.
    // The scanner is not attached afterwards.
    void close();

    // 1: owns its stream (opened by name); 13: attached to an outside
    // stream; 0: not attached.
    operator int() const;

    int linenumber() const;  // curline; 0 when not attached
    // Skips blanks and ;-comments, counting the line feeds passed.
    void ignorespaces();
    // The next character after blanks and comments, not consumed; -1 at the end.
    int checkchar();
    // As checkchar, but consumed: never a blank; -1 at the end.
    int readchar();
    // Drops the rest of the line, then the blanks and comments after it.
    void ignoreline();
    // [:=,]* when skipdelims, then [+][-] digits, with blanks and comments
    // allowed before each piece.  def when no digit follows (the signs stay
    // consumed).  Every digit is consumed; the magnitude saturates at
    // jxtextfile_numbercap.
    long readnumber(long def, int skipdelims);
    // Matches phrase ignoring blanks on both sides and ASCII letter case.
    // 0 on a match; -1 on a mismatch (the offending character consumed) after
    // printing the line: Error (line N): "phrase" expected.
    int readphrase(char* phrase);
    int readphrase(const char* phrase);
    // The same match, printing nothing: on a mismatch the line of it is left
    // in `mismatch`, without its line end.
    int matchphrase(const char* phrase, std::string& mismatch);
    // Reads up to max - 1 non-blank characters into buffer (max >= 1),
    // zero-terminated; a null buffer only skips.  Returns their count + 1.
    int readword(char* buffer, int max);

private:
    void advance();

    // The buffer of `stream` while it can deliver characters: null when not
    // attached, when the stream was not in the good state when attached, and
    // once the end or a read error has been met.
    std::streambuf* source = nullptr;
};

// The scanner's hot path, inline: the set reader calls these a few times for
// every character of a file.

// Reads the next character into the lookahead, straight from the stream
// buffer (sbumpc is inline while the buffer holds data), as an unsigned value
// 0..255, or -1 at the end; once the end is reached nothing more is read. Like
// istream::get(), a stream not in the good state delivers nothing, and
// reaching the end sets eofbit and failbit.
inline void JXtextfile::advance() {
    if (curchar < 0) return;
    if (source == nullptr) {
        curchar = -1;
        return;
    }
    std::char_traits<char>::int_type c;
    try {
        c = source->sbumpc();
    } catch (...) {
        // A file that cannot be read (a directory, say) throws from its
        // buffer; like istream::get(), the scanner takes it as the end.
        stream->setstate(std::ios_base::badbit);
        source = nullptr;
        curchar = -1;
        return;
    }
    if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
        stream->setstate(std::ios_base::eofbit | std::ios_base::failbit);
        source = nullptr;
        curchar = -1;
        return;
    }
    curchar = static_cast<unsigned char>(std::char_traits<char>::to_char_type(c));
}

inline int JXtextfile::checkchar() {
    if (stream == nullptr) return -1;
    // Above the blank 32 only ';' starts something to skip.
    if (curchar <= 32 || curchar == ';') ignorespaces();
    return curchar;
}

inline int JXtextfile::readchar() {
    if (stream == nullptr) return -1;
    const int c = checkchar();
    advance();
    return c;
}

#endif
