#ifndef VORMEL_RUN_SETTINGS_H
#define VORMEL_RUN_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "threads.h"

namespace vormel {

// The run settings: what the argument scan found, read by the decision and
// the run. The start values are the values before the scan; a text that may
// be absent ("none") is optional.
struct run_settings {
    int command = 0;   // command number (0: none, or an unknown word)
    int setcount = 0;  // 2 for the commands of two sets, 1 once another command word is taken
    std::optional<std::string> commandword;  // the command word as typed
    std::string prefix;  // its first four characters (all of it when shorter), case unchanged
    std::optional<std::string> firstinput;     // file name of the first input set X
    std::optional<std::string> secondinput;    // file name of the second input set Y
    int dimvalue = -1;                         // the dimension k of the command taking #dim
    std::string dimtext;                       // the #dim argument exactly as typed
    bool savetext = false;                     // option -o given
    std::optional<std::string> textname;       // file name given after -o
    bool saveimage = false;                    // option -g given
    std::optional<std::string> imagename;      // file name given after -g
    bool cubical = false;                      // option -c given
    bool screen = true;                        // false once option -b is given
    bool pointvalues = false;                  // option -V given: values on the points
    bool fieldgiven = false;                   // option -p given
    std::optional<std::string> primetext;      // the prime given after -p
    std::uint32_t prime = 2;                   // the field Z/prime
    std::optional<std::string> badprime;       // the text after -p when it is no prime below 2^31
    bool superlevel = false;                   // option -s given: the cells of value >= t
    bool periodicgiven = false;                // option -w given: the grid wraps
    std::optional<std::string> periodictext;   // the axes given after -w, "0,2"; none: all
    std::optional<std::string> badperiodic;    // the text after -w when it is no list of axes
    bool threadsgiven = false;                 // option -j given
    std::optional<std::string> threadstext;    // the number given after -j
    // The threads of the run: all the cores the process may use, or -j's.
    vormel::thread_count threads = vormel::thread_count::all();
    std::optional<std::string> badthreads;     // the text after -j when it is no such number
    bool argerror = false;                     // an argument error was found
    std::optional<std::string> extraargument;  // the first argument that fitted nowhere
};

}  // namespace vormel

#endif
