#ifndef CONSOLE_TEXTS_H
#define CONSOLE_TEXTS_H

// The texts every end-to-end test expects on the console: the banner, the
// time line with its number of seconds masked, the reader's report of a file
// that does not begin with the type header, and the report of a file that
// does not exist.

#include <cctype>
#include <string>
#include <vector>

namespace vormeltest {

inline const std::string bannerline =
    "vormel - computing with cubical sets, by the vormel developers\n";
// The banner and its two empty lines.
inline const std::string banner = bannerline + "\n\n";
inline const std::string timeline = "(Time used: N seconds.)\n";
inline const std::string unreadable =
    "Error (line 1): \"Type of set :\" expected.\n"
    " -!- Error in line 1.\n"
    " -!- Before anything else, we need to know the type of the set.\n";

// The report of a file that cannot be opened or read, with the system's reason.
inline std::string cannotread(const std::string& name, const std::string& reason) {
    return " -!- Impossible to read the file " + name + ".\n -!- " + reason + ".\n";
}
inline std::string nosuchfile(const std::string& name) {
    return cannotread(name, "No such file or directory");
}

// The console output with the number of seconds of its time line replaced by N.
inline std::string masktime(std::string out) {
    const std::string head = "(Time used: ";
    const std::size_t at = out.rfind(head);
    if (at == std::string::npos) return out;
    const std::size_t first = at + head.size();
    std::size_t end = first;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end > first) out.replace(first, end - first, "N");
    return out;
}

// A command line as a test names it.
inline std::string describe(const std::vector<std::string>& args) {
    std::string text = "vormel";
    for (const std::string& a : args) text += " '" + a + "'";
    return text;
}

}  // namespace vormeltest

#endif
