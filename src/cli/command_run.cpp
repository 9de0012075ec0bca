// The run of one command: the inputs, the operation, the image, the text
// file, the console and the time line, in this order.

#include <algorithm>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "file_buffers.h"
#include "grid_file.h"
#include "operations.h"
#include "safe_file.h"
#include "set_files.h"
#include "set_pictures.h"
#include "vormel.h"
#include "vrxbitmap.h"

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
};

using input_sets = std::vector<const input_set*>;

void cannotread(const std::string& name, const std::string& reason) {
    std::cout << " -!- Impossible to read the file " << name << "." << std::endl;
    std::cout << " -!- " << reason << "." << std::endl;
}

// Reads the set. A file that cannot be opened or read, or that is of a kind
// known but not read, is told here; a malformed one by the reader. The load
// line follows in every case.
void load(input_set& input) {
    vormel::input_buffer file(input.name);
    if (file.error()) {
        cannotread(input.name, file.error().message());
    } else if (const char* kind = vormel::grid_file::unread_kind(file.first(), file.available())) {
        cannotread(input.name, std::string("It is a ") + kind +
                                   ", which is not read: pictures are read as PNG, PBM or "
                                   "PGM, arrays as NumPy .npy");
    } else {
        input.grid = vormel::grid_file::sniff(file.first(), file.available()) !=
                     vormel::grid_file::kind::text;
        std::istream in(&file);
        vormel::result<vormel::cellset> read = vormel::read_set(in);
        input.readfailed = !read;
        if (read)
            input.set = std::move(*read);
        else
            tell(read.why());
    }
    std::cout << "Load " << input.name << std::endl;
}

// For a command that takes the values of pictures and arrays: a picture or
// an array is read as its grid of values, anything else as load() reads it.
void load_values(input_set& input) {
    vormel::input_buffer file(input.name);
    const vormel::grid_file::kind kind =
        file.error() ? vormel::grid_file::kind::text
                     : vormel::grid_file::sniff(file.first(), file.available());
    if (kind == vormel::grid_file::kind::text) return load(input);
    input.grid = true;
    std::istream in(&file);
    vormel::result<vormel::value_grid> grid = vormel::grid_file::read_values(in, kind);
    if (grid) {
        input.set = vormel::cellset(static_cast<int>(grid->shape.size()));
        input.values = std::move(*grid);
        input.readfailed = false;
    } else {
        tell(grid.why());
    }
    std::cout << "Load " << input.name << std::endl;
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
                         const input_sets& inputs) {
    if (settings.textname) return *settings.textname;
    const std::string name = stem(settings, command);
    if (!inputs.back()->grid) return name;
    const std::string file = file_of(name);
    return directory_of(name) + file.substr(0, file.rfind('.')) + ".txt";
}

std::string imagefilename(const vormel::run_settings& settings, const vormel::command& command) {
    const std::string name = settings.imagename ? *settings.imagename : stem(settings, command);
    return directory_of(name) + minusdot(file_of(name)) + ".bmp";
}

// --- the result as the outputs show it --------------------------------------

// The outcome as the outputs show it: a set in the run's one form, or a text,
// which has none. Whether a set has a cubical form is worked out once, with
// its cubes, for the text file and the console alike.
class shown_result {
public:
    shown_result(const vormel::outcome& outcome, vormel::text_form form, bool shown)
        : outcome_(outcome), form_(form) {
        if (shown && !outcome.is_text() && form == vormel::text_form::cubical)
            cubes_ = vormel::cubes(outcome.set);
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
            vormel::write_cubes(out, *cubes_);
        else
            vormel::write_representable(out, outcome_.set);
    }

    // What the save line says after the file's name.
    const char* saved_as() const {
        if (outcome_.is_text()) return "";
        return form_ == vormel::text_form::cubical ? " as a cubical set ."
                                                   : " as a representable set .";
    }

private:
    const vormel::outcome& outcome_;
    vormel::text_form form_;
    std::optional<vormel::cellset> cubes_;
};

// --- the output files -------------------------------------------------------

void cannotsave(const std::string& name, const char* reason) {
    std::cout << "Impossible to save the file " << name << reason << std::endl;
}

// Writes the file whole or not at all; false, told on both streams, when it
// could not be.
bool written(const std::string& name, const vormel::safe_file::content& what) {
    const std::error_code error = vormel::safe_file::write(name, what);
    if (!error) return true;
    cannotsave(name, ".");
    complain("cannot write " + name + ": " + error.message() + ".");
    return false;
}

// The image; false unless the picture of the result was drawn and saved. A
// picture that cannot be drawn is saved as the default picture all the same.
// Nothing is saved from an input that could not be read, and an input file
// is never replaced by a picture.
bool saveimage(const vormel::outcome& result, const std::string& name, const input_sets& inputs) {
    if (anyfailed(inputs)) {
        cannotsave(name, ": an input could not be read.");
        return false;
    }
    if (inputnamed(name, inputs) != nullptr) {
        cannotsave(name, ": it would replace an input file.");
        return false;
    }
    vormel::result<VRXbitmap> drawn = result.picture ? vormel::result<VRXbitmap>(*result.picture)
                                                     : vormel::picture_of(result.set);
    if (!drawn) tell(drawn.why());
    const VRXbitmap picture = drawn ? std::move(*drawn) : VRXbitmap();
    if (!written(name, [&](std::ostream& out) { out << picture; })) return false;
    std::cout << "Save file " << name << std::endl;
    return static_cast<bool>(drawn);
}

// The text file; false unless it was saved. Nothing is saved from an input
// that could not be read, an input picture or array is never replaced by
// text, and a result that the cubical form cannot show leaves the file as it
// was.
bool savetext(const shown_result& result, const std::string& name, const input_sets& inputs) {
    if (anyfailed(inputs)) {
        cannotsave(name, ": an input could not be read.");
        return false;
    }
    const input_set* input = inputnamed(name, inputs);
    if (input != nullptr && input->grid) {
        cannotsave(name, ": it is an input picture or array.");
        return false;
    }
    if (!result.showable()) {
        cannotsave(name, ": the set is not closed, so it has no cubical form.");
        return false;
    }
    if (!written(name, [&](std::ostream& out) { result.write(out); })) return false;
    std::cout << "Save file " << name << result.saved_as() << std::endl;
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

}  // namespace

int run_command(const vormel::run_settings& settings) {
    const std::time_t start = std::time(nullptr);
    const vormel::command& command = *vormel::command::numbered(settings.command);
    run_status status;

    input_set x{*settings.firstinput, vormel::cellset()};
    if (command.grid_operation != nullptr)
        load_values(x);
    else
        load(x);
    status.fail_unless(!x.readfailed, status_inputfailed);
    input_set y{settings.secondinput.value_or(std::string()), vormel::cellset()};
    input_sets inputs = {&x};
    if (command.inputs == 2) {
        load(y);
        status.fail_unless(!y.readfailed, status_inputfailed);
        inputs.push_back(&y);
    }

    // A refused set is shown as the empty set of its embedding number; a
    // refused text is not shown.
    const int embedding = x.set.embedding;
    vormel::result<vormel::outcome> computed = x.values
                                                   ? command.grid_operation(*x.values, settings)
                                                   : command.operation(x.set, y.set, settings);
    if (!computed) tell(computed.why());
    status.fail_unless(static_cast<bool>(computed), status_refused);
    if (computed || command.shows == vormel::command::result::set) {
        const vormel::outcome outcome =
            computed ? std::move(*computed)
                     : vormel::outcome{vormel::cellset(embedding), std::nullopt};
        const shown_result shown(
            outcome,
            settings.cubical ? vormel::text_form::cubical : vormel::text_form::representable,
            settings.savetext || settings.screen);
        if (settings.saveimage)
            status.fail_unless(saveimage(outcome, imagefilename(settings, command), inputs),
                               status_outputfailed);
        if (settings.savetext)
            status.fail_unless(savetext(shown, textfilename(settings, command, inputs), inputs),
                               status_outputfailed);
        if (settings.screen) status.fail_unless(show(shown), status_outputfailed);
    }
    showtime(start);
    return status.value();
}
