#ifndef VORMEL_H
#define VORMEL_H

#include <iosfwd>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "cellset.h"
#include "grid_file.h"
#include "homology.h"
#include "refusal.h"
#include "run_settings.h"
#include "value_grid.h"

// The command-line front end of vormel. One run is one pass: scan_arguments
// fills the run settings, decide prints the banner and either a help page or
// nothing more, and run_command carries out the command. Everything is
// printed on std::cout.
//
// Exit statuses: 1 for the general help page and the command number for the
// page of a command; 8 for a #dim argument of value -1; those of a run below.

namespace vormel {

// How a run reads the pictures and arrays it is given (a file of any kind
// but text), from the stream at the file's first byte, `name` being the file
// as given. This one reads the stream; a run over several processes reads an
// array's slabs in each of them. Either gives the reports of grid_file.
class grid_reader {
public:
    virtual ~grid_reader() = default;
    virtual result<value_grid> values(const std::string& name, std::istream& in,
                                      grid_file::kind kind) const;
    virtual result<cellset> cubes(const std::string& name, std::istream& in,
                                  grid_file::kind kind) const;
    // The homology groups of the cubes of the file (each cube with all its
    // faces), as homology_of gives them for the set cubes() would read,
    // computed on the threads without that set; or nothing, when they are
    // left to the run to compute from the set, as this reader leaves them.
    // Refused only when the file cannot be read where it is read (another
    // process); std::bad_alloc when memory is short there.
    virtual std::optional<result<homology>> cube_groups(const std::string& name,
                                                        grid_file::kind kind,
                                                        thread_count threads) const;
};

// Lack of memory outside this process (in another process of a run over
// several), thrown as this process's own would be, with where it was short:
// "rank 2 of 4 could not hold its slab".
class memory_short_elsewhere : public std::bad_alloc {
public:
    explicit memory_short_elsewhere(std::string where) : where_(std::move(where)) {}
    const char* what() const noexcept override { return where_.c_str(); }

private:
    std::string where_;
};

}  // namespace vormel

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
// True when the text is an integer as written, and nothing else: an optional
// sign and decimal digits, of a value that fits an int.
bool plaininteger(const char* text);

// Says on the error stream, in one line "vormel: <what>", why the command line
// or an output failed; the console texts stay on the standard output.
void complain(const std::string& what);

// The argument scan of argv[1] to argv[argc-1] into settings, which should
// hold the start values. Prints the too-many message when it arises; an
// unknown option or command word is an argument error, told on the error
// stream, as is a #dim argument that is not a plain integer. Returns
// std::nullopt when the program goes on to decide, or the exit status that
// ends it at once: 8 for a #dim argument of value -1, with nothing printed.
std::optional<int> scan_arguments(int argc, char** argv, vormel::run_settings& settings);

// The decision after the scan: prints the banner and its two line ends and
// the not-enough message, then either prints a help page and returns its exit
// status (the command number for a command page, 1 for help0), or returns
// std::nullopt: the command is to be run. A command taking #dim whose word
// was the last argument (dimvalue still -1) shows its page.
std::optional<int> decide(vormel::run_settings& settings);

// Exit statuses of a run: 0 when everything asked for was done; otherwise
// the status of its first failure, in the order inputs, operation, outputs.
// An input that could not be read: missing, unreadable, of a kind not read
// or malformed (its report is printed, and the line "vormel: cannot read
// NAME: REASON." on the error stream), or a cubical file whose closed hull is
// refused. No file is written then, and a command whose result is a text
// shows none.
constexpr int status_inputfailed = 20;
// The operation refused its operand: a face operator, homology or
// persistence given a set that is not closed, a hull refused as too large or
// leaving the coordinate range, a homology whose numbers would not fit.
constexpr int status_refused = 21;
// An output asked for was not delivered: a file not created or not fully
// written (it is left as it was), a picture that would replace an input, a
// text file that would replace an input picture or array, or the set file
// read by a command whose result is a text, the cubical form of a result
// that is not closed (in a file or on the console), a picture that could not
// be drawn (its refusal stands alone and no file is written), a console that
// could not be written. Each file not saved gets a line "Impossible to save
// the file ..." in place of its save line.
constexpr int status_outputfailed = 22;
// The run ran out of memory; each output file asked for and not told of yet
// gets "Impossible to save the file NAME.", the console ends with the line
// "Impossible to finish: not enough memory." and the error stream gets
// "vormel: not enough memory to finish the run."
constexpr int status_nomemory = 23;

// The status of a refusal, by its kind alone: an input not read or too
// large is status_inputfailed, a declined operand, a result too large and an
// overflow are status_refused, an output not made status_outputfailed.
// Where it is met decides the rest: a refusal met while reading an input is
// status_inputfailed whatever its kind (the closure of a cubical file or of
// a picture too large to hold is an input that could not be read), one met
// while making an output (a picture that cannot be drawn) is
// status_outputfailed, and one met by the operation takes the status of its
// kind. No status comes from a refusal's words.
// A kind added without its status is a warning, and warnings are errors.
constexpr int status_of(vormel::refusal_kind kind) {
    switch (kind) {
    case vormel::refusal_kind::unreadable_input:
    case vormel::refusal_kind::input_too_large: return status_inputfailed;
    case vormel::refusal_kind::declined_operand:
    case vormel::refusal_kind::result_too_large:
    case vormel::refusal_kind::overflow: return status_refused;
    case vormel::refusal_kind::output_not_made: return status_outputfailed;
    }
    return status_refused;
}

// Carries out one decided run: reads the inputs, computes the result, saves
// the image (-g) and the text file (-o), prints the result (unless -b) and
// the time used. Returns the run's status (above). Lack of memory is thrown as
// std::bad_alloc to the caller, once the outputs not saved have been told.
int run_command(const vormel::run_settings& settings);
// The same, with the pictures and arrays read by `grids`.
int run_command(const vormel::run_settings& settings, const vormel::grid_reader& grids);

// The whole program: scan, decide, run. main returns what this returns;
// status_nomemory when memory ran out anywhere on the way, and
// status_outputfailed for a run that did everything else but could not write
// the console. "--version" as the only argument prints the one line
// "vormel VERSION" and returns 0; "--help" alone prints the banner and the
// general page, and with a command word as the only other argument (in
// either order) that command's page, and returns 0. SIGINT, SIGTERM and
// SIGHUP remove the spare file being written before they end the program.
int vormel_main(int argc, char** argv);
// The same, with the pictures and arrays read by `grids`. Memory short
// elsewhere is told on the error stream as "vormel: not enough memory to
// finish the run: WHERE." with the same status.
int vormel_main(int argc, char** argv, const vormel::grid_reader& grids);

#endif
