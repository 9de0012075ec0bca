#ifndef VORMEL_H
#define VORMEL_H

#include <optional>
#include <string>

// The command-line front end of vormel and the entry of the run of one
// command. One run is one pass: scan_arguments fills the run settings,
// decide prints the banner and either a help page or hands the settings to
// run_command. Everything is printed on std::cout.
//
// Exit statuses: 0 for a run; 1 to 10 for a help page (see decide); 8 for a
// #dim argument of value -1; status_outputfailed (11) for a run that could not
// save an output file it was asked for; status_nomemory (12) for a run ended
// by lack of memory.

// The run settings: what the argument scan found. The start values are the
// values before the scan; a text that may be absent ("none") is optional.
struct VRXrunsettings {
    int command = 0;   // command number 0 to 10 (0: none or unrecognised)
    int setcount = 0;  // 2 for commands 1 to 3, 1 once another command word is taken
    std::optional<std::string> commandword;  // the command word as typed
    std::string prefix;  // its first four characters (all of it when shorter), case unchanged
    std::optional<std::string> firstinput;     // file name of the first input set X
    std::optional<std::string> secondinput;    // file name of the second input set Y
    int dimvalue = -1;                         // the dimension k of command 8
    std::string dimtext;                       // the #dim argument exactly as typed
    bool savetext = false;                     // option -o given
    std::optional<std::string> textname;       // file name given after -o
    bool saveimage = false;                    // option -g given
    std::optional<std::string> imagename;      // file name given after -g
    bool cubical = false;                      // option -c given
    bool screen = true;                        // false once option -b is given
    bool argerror = false;                     // an argument error was found
    std::optional<std::string> extraargument;  // the first argument that fitted nowhere
};

// The banner (one line, with its line feed) and the help pages: help0 the
// general page, help1 to help10 the pages of commands 1 to 10. Printed as
// they stand.
extern const char title[];
extern const char help0[];
extern const char help1[];
extern const char help2[];
extern const char help3[];
extern const char help4[];
extern const char help5[];
extern const char help6[];
extern const char help7[];
extern const char help8[];
extern const char help9[];
extern const char help10[];

// help0 for 0, the page of command n for n = 1 to 10, null for any other number.
const char* help_page(int command);

// True when the text holds at least one '.'.
bool hasadot(const char* text);
// Cuts the text in place at its first '.' (the dot and all after it go);
// a text without a dot stays whole.
void minusdot(char* text);
// The same on a copy: the text up to its first dot.
std::string minusdot(const std::string& text);

// The value of a #dim argument: leading white space, an optional sign, decimal
// digits, anything after them ignored; 0 when no digit comes. A value beyond
// the range of int saturates to INT_MAX or INT_MIN, so only a text whose value
// is exactly -1 gives -1.
int readdim(const char* text);

// The argument scan of argv[1] to argv[argc-1] into settings,
// which should hold the start values. Prints the too-many message when it
// arises. Returns -1 when the run goes on to decide, or the exit status that
// ends the program at once: 8 for a #dim argument of value -1, with nothing
// printed.
int scan_arguments(int argc, char** argv, VRXrunsettings& settings);

// The decision after the scan: prints the banner and its two line ends and
// the not-enough message, then either prints a help page and returns its exit
// status (the command number for a command page, 1 for help0), or returns
// what run_command returns. Command 8 without a #dim argument (its command
// word was the last argument, so dimvalue is still -1) shows help8, status 8.
int decide(VRXrunsettings& settings);

// Exit status of a run that could not save an output file asked for with -o
// or -g: the file could not be created or fully written, or saving it would
// have replaced an input file (an image over an input, a text over an input
// that could not be read). Each such file gets a line "Impossible to save the
// file ..." in place of its save line; the rest of the run goes on.
constexpr int status_outputfailed = 11;
// Exit status of a run that ran out of memory; it ends with the line
// "Impossible to finish: not enough memory."
constexpr int status_nomemory = 12;

// Carries out one decided run: reads the inputs, computes the result, saves
// the image (-g) and the text file (-o), prints the result (unless -b) and
// the time used. Returns 0, or status_outputfailed when an output file was
// not saved. A text file that replaces an input is written beside it and
// renamed over it only once complete. Lack of memory is thrown as
// std::bad_alloc to the caller.
int run_command(const VRXrunsettings& settings);

// The whole program: scan, then decide. main returns what this returns;
// status_nomemory when memory ran out anywhere on the way.
int vormel_main(int argc, char** argv);

#endif
