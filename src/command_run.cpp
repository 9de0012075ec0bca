// The run of one command: the inputs, the operation, the image, the text
// file, the console and the time line, in this order.

#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "vormel.h"
#include "vrxbitmap.h"
#include "vrxcommand.h"
#include "vrxrepresentableset.h"
#include "vrxsafefile.h"

namespace {

// One input set and the file it was read from.
struct VRXinput {
    std::string name;
    VRXrepresentableset set;  // empty, embedding number 0, until read
    bool readfailed = true;
};

// Reads the set; the reader prints its own error lines, and the load line
// follows in every case.
void load(VRXinput& input) {
    std::ifstream in(input.name);
    input.set.read(in);
    // A successful read always gives embedding number 1 or more.
    input.readfailed = input.set.embedding == 0;
    std::cout << "Load " << input.name << std::endl;
}

// The input that the file `name` is, or null.
const VRXinput* inputnamed(const std::string& name, const std::vector<const VRXinput*>& inputs) {
    for (const VRXinput* input : inputs)
        if (VRXsafefile::same(name, input->name)) return input;
    return nullptr;
}

// --- names of the outputs ---------------------------------------------------

// The name every default output name is made of: the input for command 0,
// else the command's four letters (and the #dim text of a command taking it)
// before the first input, and for two sets "_" and the second input after
// the first name cut at its first dot.
std::string stem(const VRXrunsettings& settings, const VRXcommand& command) {
    if (command.number == 0) return *settings.firstinput;
    std::string name = settings.prefix;
    if (command.takesdim) name += settings.dimtext;
    name += *settings.firstinput;
    if (command.inputs == 2) name = minusdot(name) + "_" + *settings.secondinput;
    return name;
}

std::string textfilename(const VRXrunsettings& settings, const VRXcommand& command) {
    return settings.textname ? *settings.textname : stem(settings, command);
}

// The cut applies to the whole name, directory part included.
std::string imagefilename(const VRXrunsettings& settings, const VRXcommand& command) {
    return minusdot(settings.imagename ? *settings.imagename : stem(settings, command)) + ".bmp";
}

// --- the result as the outputs show it --------------------------------------

// The result in the run's one form. Whether it has a cubical form is worked
// out once, with its cubes, for the text file and the console alike.
class VRXshownresult {
public:
    VRXshownresult(const VRXrepresentableset& set, VRXsetform form, bool shown)
        : set_(set), form_(form) {
        if (shown && form == VRXsetform::cubical) cubes_ = set.get_cubes();
    }

    VRXsetform form() const { return form_; }

    // True when the form can show the result; otherwise prints "ERROR".
    bool showable() const {
        if (form_ == VRXsetform::representable || cubes_) return true;
        std::cout << "ERROR" << std::endl;
        return false;
    }

    // Needs showable().
    void write(std::ostream& out) const {
        if (form_ == VRXsetform::cubical)
            cubes_->write_cubes(out);
        else
            set_.write(out, VRXsetform::representable);
    }

private:
    const VRXrepresentableset& set_;
    VRXsetform form_;
    std::optional<VRXrepresentableset> cubes_;
};

// --- the output files -------------------------------------------------------

void cannotsave(const std::string& name, const char* reason) {
    std::cout << "Impossible to save the file " << name << reason << std::endl;
}

// The image. An input file is never replaced by a picture.
bool saveimage(const VRXrepresentableset& result, const std::string& name,
               const std::vector<const VRXinput*>& inputs) {
    if (inputnamed(name, inputs) != nullptr) {
        cannotsave(name, ": it would replace an input file.");
        return false;
    }
    const VRXbitmap picture = result.get_bitmap();
    if (!VRXsafefile::write(name, std::ios::binary, [&](std::ostream& out) { out << picture; })) {
        cannotsave(name, ".");
        return false;
    }
    std::cout << "Save file " << name << std::endl;
    return true;
}

void saveline(const std::string& name, VRXsetform form) {
    std::cout << "Save file " << name << " as a "
              << (form == VRXsetform::cubical ? "cubical" : "representable") << " set ."
              << std::endl;
}

// The text file. An input that could not be read is never written over; a
// result that the cubical form cannot show leaves the file as it was.
bool savetext(const VRXshownresult& result, const std::string& name,
              const std::vector<const VRXinput*>& inputs) {
    const VRXinput* input = inputnamed(name, inputs);
    if (input != nullptr && input->readfailed) {
        cannotsave(name, ": it is an input that could not be read.");
        return false;
    }
    if (!result.showable()) {
        saveline(name, result.form());
        return true;
    }
    const auto text = [&](std::ostream& out) { result.write(out); };
    const bool written = input != nullptr ? VRXsafefile::replace(name, std::ios::out, text)
                                          : VRXsafefile::write(name, std::ios::out, text);
    if (!written) {
        cannotsave(name, ".");
        return false;
    }
    saveline(name, result.form());
    return true;
}

// --- the console ------------------------------------------------------------

void show(const VRXshownresult& result) {
    std::cout << '\n';
    if (result.showable()) result.write(std::cout);
}

void showtime(std::time_t start) {
    const std::time_t end = std::time(nullptr);
    const unsigned long long used = end > start ? static_cast<unsigned long long>(end - start) : 0;
    std::cout << "(Time used: " << used << " seconds.)" << std::endl;
}

}  // namespace

int run_command(const VRXrunsettings& settings) {
    const std::time_t start = std::time(nullptr);
    const VRXcommand& command = *VRXcommand::numbered(settings.command);

    VRXinput x{*settings.firstinput, VRXrepresentableset()};
    load(x);
    VRXinput y{settings.secondinput.value_or(std::string()), VRXrepresentableset()};
    std::vector<const VRXinput*> inputs = {&x};
    if (command.inputs == 2) {
        load(y);
        inputs.push_back(&y);
    }

    const VRXrepresentableset result = command.operation(x.set, y.set, settings);
    const VRXshownresult shown(result,
                               settings.cubical ? VRXsetform::cubical : VRXsetform::representable,
                               settings.savetext || settings.screen);

    bool saved = true;
    if (settings.saveimage)
        saved = saveimage(result, imagefilename(settings, command), inputs) && saved;
    if (settings.savetext)
        saved = savetext(shown, textfilename(settings, command), inputs) && saved;
    if (settings.screen) show(shown);
    showtime(start);
    return saved ? 0 : status_outputfailed;
}
