// The run of one command: the inputs, the operation, the image, the text
// file, the console and the time line, in this order.

#include <algorithm>
#include <ctime>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "file_buffers.h"
#include "grid_file.h"
#include "operations.h"
#include "palette_picture.h"
#include "safe_file.h"
#include "set_files.h"
#include "set_pictures.h"
#include "vormel.h"

namespace {

// The lines of a refusal, as the user is told.
void tell(const vormel::refusal& why) { std::cout << why.text << std::endl; }

// One input set and the file it was read from.
struct input_set {
    std::string name;
    vormel::cellset set;  // empty, embedding number 0, until read
    bool readfailed = true;
    bool grid = false;  // a picture or an array, by its first bytes
    // For a command that reads them so: the picture or array as its values.
    std::optional<vormel::value_grid> values = std::nullopt;
    // For a command whose text is X's groups: those of an array, computed
    // without its set (which stays empty).
    std::optional<vormel::homology> groups = std::nullopt;
};

using input_sets = std::vector<const input_set*>;

// Why a reader refused its input, in one line: "line N: ..." for a set file,
// "the PNG picture: ..." for a picture or an array, or the gist of another
// refusal ("Impossible to read X: why." gives "why").
std::string reason_of(const vormel::refusal& why) {
    std::vector<std::string> lines;
    std::istringstream text(why.text);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const auto bare = [](std::string line) {
        if (line.compare(0, 5, " -!- ") == 0) line.erase(0, 5);
        if (!line.empty() && line.back() == '.') line.pop_back();
        return line;
    };
    // The scanner's mismatch: "Error (line N): what."
    const std::string mismatch = "Error (line ";
    for (const std::string& line : lines) {
        const std::size_t close = line.find("): ");
        if (line.compare(0, mismatch.size(), mismatch) == 0 && close != std::string::npos)
            return "line " + line.substr(mismatch.size(), close - mismatch.size()) + ": " +
                   bare(line.substr(close + 3));
    }
    // A report of two lines: " -!- Error in where." and " -!- what."
    const std::string where = " -!- Error in ";
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].compare(0, where.size(), where) == 0)
            return bare(lines[i].substr(where.size())) + ": " + bare(lines[i + 1]);
    std::string last = lines.empty() ? std::string() : bare(lines.back());
    const std::size_t colon = last.find(": ");
    if (last.compare(0, 14, "Impossible to ") == 0 && colon != std::string::npos)
        last.erase(0, colon + 2);
    return last;
}

// The input could not be read: its report on the console, and one line on
// the error stream, so that a script that reads only the answer and the
// diagnostics is told.
void failed(input_set& input, const std::string& reason) {
    input.readfailed = true;
    complain("cannot read " + input.name + ": " + reason + ".");
}

void cannotread(input_set& input, const std::string& reason) {
    std::cout << " -!- Impossible to read the file " << input.name << "." << std::endl;
    std::cout << " -!- " << reason << "." << std::endl;
    failed(input, reason);
}

void cannotread(input_set& input, const vormel::refusal& why) {
    tell(why);
    failed(input, reason_of(why));
}

// Reads the set. A file that cannot be opened or read, or that is of a kind
// known but not read, is told here; a malformed one by the reader. The load
// line follows in every case. A set file is read over the threads given.
// With groups_on, an array whose groups the reader computes on those threads
// is not read as a set.
void load(input_set& input, const vormel::grid_reader& grids, vormel::thread_count threads,
          std::optional<vormel::thread_count> groups_on = std::nullopt) {
    vormel::input_buffer file(input.name);
    const vormel::grid_file::kind kind =
        file.error() ? vormel::grid_file::kind::text
                     : vormel::grid_file::sniff(file.first(), file.available());
    std::optional<vormel::result<vormel::homology>> groups;
    if (groups_on && kind == vormel::grid_file::kind::npy)
        groups = grids.cube_groups(input.name, kind, *groups_on);
    if (groups) {
        input.grid = true;
        input.readfailed = !*groups;
        if (*groups) {
            input.set = vormel::cellset(static_cast<int>((*groups)->groups.size()) - 1);
            input.groups = std::move(**groups);
        } else {
            cannotread(input, groups->why());
        }
    } else if (file.error()) {
        cannotread(input, file.error().message());
    } else if (const char* unread =
                   vormel::grid_file::unread_kind(file.first(), file.available())) {
        cannotread(input, vormel::grid_file::unread_reason(unread));
    } else {
        input.grid = kind != vormel::grid_file::kind::text;
        std::istream in(&file);
        vormel::result<vormel::cellset> read =
            vormel::read_set(
                in,
                [&](std::istream& grid, vormel::grid_file::kind as) {
                    return grids.cubes(input.name, grid, as);
                },
                threads);
        input.readfailed = !read;
        if (read)
            input.set = std::move(*read);
        else
            cannotread(input, read.why());
    }
    std::cout << "Load " << input.name << std::endl;
}

// For a command that takes the values of pictures and arrays: a picture or
// an array is read as its grid of values, anything else as load() reads it.
void load_values(input_set& input, const vormel::grid_reader& grids,
                 vormel::thread_count threads) {
    vormel::input_buffer file(input.name);
    const vormel::grid_file::kind kind =
        file.error() ? vormel::grid_file::kind::text
                     : vormel::grid_file::sniff(file.first(), file.available());
    if (kind == vormel::grid_file::kind::text) return load(input, grids, threads);
    input.grid = true;
    std::istream in(&file);
    vormel::result<vormel::value_grid> grid = grids.values(input.name, in, kind);
    if (grid) {
        input.set = vormel::cellset(static_cast<int>(grid->shape.size()));
        input.values = std::move(*grid);
        input.readfailed = false;
    } else {
        cannotread(input, grid.why());
    }
    std::cout << "Load " << input.name << std::endl;
}

// Whether the file is a picture or an array, by its first bytes.
bool is_grid_file(const std::string& name) {
    const vormel::input_buffer file(name);
    return !file.error() && vormel::grid_file::sniff(file.first(), file.available()) !=
                                vormel::grid_file::kind::text;
}

// Why -w cannot wrap the input of a command that reads values: it is a set
// file, or the grid has no such axis; nothing when it can, or without -w.
std::optional<std::string> periodic_refused(const vormel::run_settings& settings,
                                            const vormel::command& command,
                                            const input_set& input) {
    if (!settings.periodicgiven || command.grid_operation == nullptr || input.readfailed)
        return std::nullopt;
    if (!input.values)
        return "-w wraps the axes of a picture or an array, not of the set file " + input.name +
               ".";
    const vormel::result<std::vector<bool>> wraps =
        vormel::wrapped_axes(settings, input.values->shape.size());
    if (!wraps) return wraps.why().text;
    return std::nullopt;
}

bool anyfailed(const input_sets& inputs) {
    return std::any_of(inputs.begin(), inputs.end(),
                       [](const input_set* input) { return input->readfailed; });
}

// The input that the file `name` is, or null.
const input_set* inputnamed(const std::string& name, const input_sets& inputs) {
    for (const input_set* input : inputs)
        if (vormel::safe_file::same(name, input->name)) return input;
    return nullptr;
}

// --- names of the outputs ---------------------------------------------------
//
// The names are built on the last component of a path; the directory part is
// kept as typed: the default names of the outputs stand beside the first
// input, and a given image name keeps its directory whatever dots it holds.

// The directory part of a path, up to and with its last '/' (empty when
// none), and the rest.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_of(const std::string& path) { return path.substr(directory_of(path).size()); }

// The name every default output name is made of: the input for command 0,
// else the command's four letters (and the #dim text of a command taking it)
// before the first input, and for two sets "_" and the second input after
// the first name cut at its first dot.
std::string stem(const vormel::run_settings& settings, const vormel::command& command) {
    const std::string& first = *settings.firstinput;
    if (command.number == 0) return first;
    std::string name = settings.prefix;
    if (command.takesdim) name += settings.dimtext;
    name += file_of(first);
    if (command.inputs == 2) name = minusdot(name) + "_" + file_of(*settings.secondinput);
    return directory_of(first) + name;
}

// A given text name is used exactly as typed. A default one never puts text
// in place of a picture or an array: when it ends with the name of such an
// input (the first for one set, the second for two), its last component
// takes ".txt" from its last dot on.
std::string textfilename(const vormel::run_settings& settings, const vormel::command& command,
                         bool lastgrid) {
    if (settings.textname) return *settings.textname;
    const std::string name = stem(settings, command);
    if (!lastgrid) return name;
    const std::string file = file_of(name);
    return directory_of(name) + file.substr(0, file.rfind('.')) + ".txt";
}

// A set's picture is a BMP file: the name is cut at the first dot of its
// last component and takes ".bmp". A picture of the outcome's own is drawn in
// the format that its name's extension asks for (the decision refused any
// other extension), so a name given with one is used exactly as typed.
std::string imagefilename(const vormel::run_settings& settings, const vormel::command& command) {
    const std::string name = settings.imagename ? *settings.imagename : stem(settings, command);
    if (command.own_picture && settings.imagename &&
        file_of(name).find('.') != std::string::npos)
        return name;
    return directory_of(name) + minusdot(file_of(name)) + ".bmp";
}

// --- the result as the outputs show it --------------------------------------

// The outcome as the outputs show it: a set in the run's one form, or a text,
// which has none. Whether a set has a cubical form is worked out once, with
// its cubes, for the text file and the console alike.
class shown_result {
public:
    shown_result(const vormel::outcome& outcome, vormel::text_form form, bool shown,
                 vormel::thread_count threads)
        : outcome_(outcome), form_(form), threads_(threads) {
        if (shown && !outcome.is_text() && form == vormel::text_form::cubical)
            cubes_ = vormel::cubes(outcome.set, threads);
    }

    // True when the form can show the result; otherwise prints "ERROR".
    bool showable() const {
        if (outcome_.is_text() || form_ == vormel::text_form::representable || cubes_) return true;
        std::cout << "ERROR" << std::endl;
        return false;
    }

    // Needs showable().
    void write(std::ostream& out) const {
        if (outcome_.listing)
            outcome_.listing(out);
        else if (outcome_.text)
            out << *outcome_.text;
        else if (form_ == vormel::text_form::cubical)
            vormel::write_cubes(out, *cubes_, threads_);
        else
            vormel::write_representable(out, outcome_.set, threads_);
    }

    bool is_text() const { return outcome_.is_text(); }

    // What the save line says after the file's name.
    const char* saved_as() const {
        if (outcome_.is_text()) return "";
        return form_ == vormel::text_form::cubical ? " as a cubical set ."
                                                   : " as a representable set .";
    }

private:
    const vormel::outcome& outcome_;
    vormel::text_form form_;
    vormel::thread_count threads_;
    std::optional<vormel::cellset> cubes_;
};

// --- the output files -------------------------------------------------------

// An output file asked for, and whether the console has told of it yet: each
// gets one line, its save line or the reason it was not saved, even when the
// run stops for lack of memory.
struct output_file {
    std::string name;
    bool told = false;
};

void cannotsave(output_file& file, const char* reason) {
    std::cout << "Impossible to save the file " << file.name << reason << std::endl;
    file.told = true;
}

void savedline(output_file& file, const char* as) {
    std::cout << "Save file " << file.name << as << std::endl;
    file.told = true;
}

// Writes the file whole or not at all; false, told on both streams, when it
// could not be.
bool written(output_file& file, const vormel::safe_file::content& what) {
    const std::error_code error = vormel::safe_file::write(file.name, what);
    if (!error) return true;
    cannotsave(file, ".");
    complain("cannot write " + file.name + ": " + error.message() + ".");
    return false;
}

// The image; false unless the picture of the result was drawn and saved. A
// picture that cannot be drawn is not saved: its refusal stands alone and
// the file is left as it was. Nothing is saved from an input that could not
// be read, and an input file is never replaced by a picture.
bool saveimage(const vormel::outcome& result, output_file& file, const input_sets& inputs) {
    if (anyfailed(inputs)) {
        cannotsave(file, ": an input could not be read.");
        return false;
    }
    if (inputnamed(file.name, inputs) != nullptr) {
        cannotsave(file, ": it would replace an input file.");
        return false;
    }
    if (result.picture) {
        const vormel::picture_format format =
            vormel::picture_format_of(file.name).value_or(vormel::picture_format::bmp);
        if (!written(file, [&](std::ostream& out) { result.picture(out, format); })) return false;
        savedline(file, "");
        return true;
    }
    const vormel::result<vormel::palette_picture> drawn = vormel::picture_of(result.set);
    if (!drawn) {
        tell(drawn.why());
        file.told = true;
        return false;
    }
    if (!written(file, [&](std::ostream& out) { out << *drawn; })) return false;
    savedline(file, "");
    return true;
}

// The text file; false unless it was saved. Nothing is saved from an input
// that could not be read, an input picture or array is never replaced by
// text, nor an input set file by a text that is not a set (the homology, the
// pairs), and a result that the cubical form cannot show leaves the file as
// it was.
bool savetext(const shown_result& result, output_file& file, const input_sets& inputs) {
    if (anyfailed(inputs)) {
        cannotsave(file, ": an input could not be read.");
        return false;
    }
    const input_set* input = inputnamed(file.name, inputs);
    if (input != nullptr && input->grid) {
        cannotsave(file, ": it is an input picture or array.");
        return false;
    }
    if (input != nullptr && result.is_text()) {
        cannotsave(file, ": it is an input set file.");
        return false;
    }
    if (!result.showable()) {
        cannotsave(file, ": the set is not closed, so it has no cubical form.");
        return false;
    }
    if (!written(file, [&](std::ostream& out) { result.write(out); })) return false;
    savedline(file, result.saved_as());
    return true;
}

// --- the console ------------------------------------------------------------

// False when the form cannot show the result.
bool show(const shown_result& result) {
    std::cout << '\n';
    if (!result.showable()) return false;
    result.write(std::cout);
    return true;
}

void showtime(std::time_t start) {
    const std::time_t end = std::time(nullptr);
    const unsigned long long used = end > start ? static_cast<unsigned long long>(end - start) : 0;
    std::cout << "(Time used: " << used << " seconds.)" << std::endl;
}

// The outcome of a command whose text is X's groups, given them.
vormel::result<vormel::outcome> groups_text(const vormel::homology& groups, vormel::cellset x) {
    std::ostringstream text;
    groups.write(text);
    return vormel::outcome{std::move(x), text.str()};
}

// The status of a run: that of its first failure, in the order of the run.
class run_status {
public:
    void fail_unless(bool done, int status) {
        if (!done && !first_) first_ = status;
    }
    int value() const { return first_.value_or(0); }

private:
    std::optional<int> first_;
};

// The run proper. The outputs asked for are named in image and text as soon
// as their names are known, and each is told of once on the console.
int run(const vormel::run_settings& settings, const vormel::command& command,
        const vormel::grid_reader& grids, std::optional<output_file>& image,
        std::optional<output_file>& text) {
    const std::time_t start = std::time(nullptr);
    run_status status;

    if (settings.saveimage) image = output_file{imagefilename(settings, command)};
    input_set x{*settings.firstinput, vormel::cellset()};
    if (command.grid_operation != nullptr)
        load_values(x, grids, settings.threads);
    else
        load(x, grids, settings.threads,
             command.groups_of_x && !settings.saveimage
                 ? std::optional<vormel::thread_count>(settings.threads)
                 : std::nullopt);
    status.fail_unless(!x.readfailed, status_inputfailed);
    // The axes of -w are known to be the input's once it is read: a bad one
    // is a bad option, told as the others are, by the command's page.
    if (const std::optional<std::string> why = periodic_refused(settings, command, x)) {
        complain(*why);
        std::cout << command.page << std::flush;
        return settings.command;
    }
    input_set y{settings.secondinput.value_or(std::string()), vormel::cellset()};
    input_sets inputs = {&x};
    if (command.inputs == 2) {
        load(y, grids, settings.threads);
        status.fail_unless(!y.readfailed, status_inputfailed);
        inputs.push_back(&y);
    }
    if (settings.savetext) text = output_file{textfilename(settings, command, inputs.back()->grid)};

    // A text computed from an input that could not be read would be taken
    // for an answer: none is given, and no file is written.
    if (command.shows == vormel::command::result::text && anyfailed(inputs)) {
        for (std::optional<output_file>* file : {&image, &text})
            if (*file) cannotsave(**file, ": an input could not be read.");
        showtime(start);
        return status.value();
    }

    // A refused set is shown as the empty set of its embedding number; a
    // refused text is not shown.
    const int embedding = x.set.embedding;
    vormel::result<vormel::outcome> computed = x.groups ? groups_text(*x.groups, std::move(x.set))
                                               : x.values
                                                   ? command.grid_operation(*x.values, settings)
                                                   : command.operation(x.set, y.set, settings);
    if (!computed) {
        tell(computed.why());
        status.fail_unless(false, status_of(computed.why().kind));
    }
    if (computed || command.shows == vormel::command::result::set) {
        const vormel::outcome outcome =
            computed ? std::move(*computed)
                     : vormel::outcome{vormel::cellset(embedding), std::nullopt};
        const shown_result shown(
            outcome,
            settings.cubical ? vormel::text_form::cubical : vormel::text_form::representable,
            settings.savetext || settings.screen, settings.threads);
        if (image) status.fail_unless(saveimage(outcome, *image, inputs), status_outputfailed);
        if (text) status.fail_unless(savetext(shown, *text, inputs), status_outputfailed);
        if (settings.screen) status.fail_unless(show(shown), status_outputfailed);
    }
    showtime(start);
    return status.value();
}

}  // namespace

vormel::result<vormel::value_grid> vormel::grid_reader::values(const std::string&, std::istream& in,
                                                               grid_file::kind kind) const {
    return grid_file::read_values(in, kind);
}

vormel::result<vormel::cellset> vormel::grid_reader::cubes(const std::string&, std::istream& in,
                                                           grid_file::kind kind) const {
    return grid_file::read(in, kind);
}

std::optional<vormel::result<vormel::homology>> vormel::grid_reader::cube_groups(
    const std::string&, grid_file::kind, thread_count) const {
    return std::nullopt;
}

int run_command(const vormel::run_settings& settings) {
    return run_command(settings, vormel::grid_reader());
}

int run_command(const vormel::run_settings& settings, const vormel::grid_reader& grids) {
    const vormel::command& command = *vormel::command::numbered(settings.command);
    std::optional<output_file> image, text;
    try {
        return run(settings, command, grids, image, text);
    } catch (const std::bad_alloc&) {
        // Each output not told of yet was not saved; a name not made yet is
        // made if memory allows, the kind of the input it ends with told by
        // its first bytes.
        try {
            if (settings.saveimage && !image) image = output_file{imagefilename(settings, command)};
            const std::string& last =
                command.inputs == 2 ? *settings.secondinput : *settings.firstinput;
            if (settings.savetext && !text)
                text = output_file{textfilename(settings, command, is_grid_file(last))};
        } catch (const std::bad_alloc&) {
        }
        for (std::optional<output_file>* file : {&image, &text})
            if (*file && !(*file)->told) cannotsave(**file, ".");
        throw;
    }
}
