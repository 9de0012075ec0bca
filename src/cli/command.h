#ifndef VORMEL_COMMAND_H
#define VORMEL_COMMAND_H

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cellset.h"
#include "palette_picture.h"
#include "persistence.h"
#include "refusal.h"
#include "run_settings.h"
#include "value_grid.h"

namespace vormel {

// What an operation makes: the set that its outputs show, or, for a command
// whose result is a text (the homology groups), that text and the set it
// tells of, which the picture shows unless the outcome has a picture of its
// own (the persistence diagram).
struct outcome {
    vormel::cellset set;
    std::optional<std::string> text;
    // The picture of its own, written in the format that the image file's
    // name asks for.
    std::function<void(std::ostream&, picture_format)> picture = nullptr;
    // A text too long to hold twice (the persistence pairs): written when an
    // output asks for it, in place of `text`.
    std::function<void(std::ostream&)> listing = nullptr;

    bool is_text() const { return text || listing; }
};

// One command of the command line, with everything the scan, the decision,
// the file names and the run need to know of it. Command 0, the identity,
// has no word: it runs when no command word is given (an unknown word is an
// argument error).
struct command {
    // Whether the outputs show a set, in the form the run asks for, or a
    // text that has no form.
    enum class result { set, text };

    int number;            // the command number: the exit status of its help page
    const char* forms[3];  // its first four letters in upper case, lower case,
                           // and a capital then lower case; null for command 0
    int inputs;            // the number of input sets: 1 or 2
    bool takesdim;         // the #dim argument follows the command word
    const char* page;      // its help page (the general page for command 0)
    result shows;
    // The outcome from the inputs X and Y (Y is empty for one set), or the
    // refusal of the operand, which the run prints: a refused set is shown
    // as the empty set of X's embedding number, a refused text not at all.
    // X is not needed afterwards, so an operation may take its cells over.
    vormel::result<outcome> (*operation)(vormel::cellset& x, const vormel::cellset& y,
                                         const run_settings& settings);
    // For a command that reads a picture or an array as its grid of values
    // rather than as the set of its dark pixels: the outcome from that grid,
    // as the operation above. Null for the others.
    vormel::result<outcome> (*grid_operation)(vormel::value_grid& x,
                                              const run_settings& settings) = nullptr;
    // The picture of -g is the outcome's own, in the format of its name's
    // extension (BMP, PNG or SVG; BMP when the name has none), rather than
    // the set's BMP picture.
    bool own_picture = false;
    // The text is the homology groups of X, which a reader may compute from
    // an array without its set when no picture of X is asked for.
    bool groups_of_x = false;

    // The command whose forms hold prefix exactly; null when none does.
    static const command* matching(const std::string& prefix);
    // The command of that number; null for a number no command has.
    static const command* numbered(int number);
    // The largest command number.
    static int last();
};

// The axes that -w wraps of a grid of `axes` axes, one flag each: none
// without -w, all of them for -w alone, else those listed (numbered from
// 0). Refused, in the words of a one-line diagnostic, for an axis the grid
// does not have.
result<std::vector<bool>> wrapped_axes(const run_settings& settings, std::size_t axes);

}  // namespace vormel

#endif
