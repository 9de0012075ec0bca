#include "vormel.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "vrxrepresentableset.h"

// ---------------------------------------------------------------------------
// The banner and the help pages. Every line ends with a line feed;
// trailing blanks and tabs are part of the texts.

// clang-format off
const char title[] = "vormel - computing with cubical sets, by the vormel developers\n";

const char help0[] =
    "Help of the vormel program \n"
    "\n"
    "    Vormel contains the following functions :\n"
    "      - union;\n"
    "      - intersection;\n"
    "      - disjoined union;\n"
    "      - freefaces;\n"
    "      - properfaces;\n"
    "      - maximalfaces;\n"
    "      - topobounds;\n"
    "      - getdimension;\n"
    "      - openhull;\n"
    "      - closedhull.\n"
    "\n"
    "    All these functions serve to manipulate representable (or cubical) sets \n"
    "    stored on a file. \n"
    "    \n"
    "\n"
    "    The 'representation' of a representable set on a file look like this :\n"
    "\n"
    "        Type of set : R\n"
    "        Space Dimension : 2\n"
    "        (4) x (4)\n"
    "        (0) x (0,1)\n"
    "        (3,4) x (2)\n"
    "        (1,2) x (2,3)\n"
    "\n"
    "    The 'representation' of a cubical set on a file look like this :\n"
    "\n"
    "        Type of set : C\n"
    "        Space Dimension : 2\n"
    "        [1] x [2]\n"
    "        [3] x [1,2]\n"
    "        [3] x [2,3]\n"
    "        [3,4] x [-1,0]\n"
    "\n"
    "      - The first line 'Type of set : R' indicate if this is a cubical or a\n"
    "        representable set.\n"
    "\n"
    "      - The second line 'Space Dimension : 2' indicate the embedding number of\n"
    "        the set.\n"
    "\n"
    "      - All the other lines indicate the elementary cell (or cube) which constitute\n"
    "        the set. So, the set is the union of these elementary cell or cute.\n"
    "\n"
    "\n"
    "    \n"
    "    Execute the program Vormel without any parameters to see the general \n"
    "    help of the program.\n"
    "\n"
    "        server> vormel  [enter]\n"
    "        server> *** you'll see the general help of vormel ***\n"
    "\n"
    "    To see the help of a specific function, simply call the function\n"
    "    without any parameters. For exemple :\n"
    "\n"
    "        server> vormel unio  [enter]\n"
    "        server> *** you'll see the help of the function union *** \n"
    "\t\n"
    "    You can call every function by only 4 caracters\n"
    " \n";

// The ten command pages share one template; these pieces are joined into one
// string literal per page at compile time.
#define VRX_PAGE_HEAD(pagetitle, call)                                      \
    "Help of the function " pagetitle " \n"                                \
    "\n"                                                                   \
    "Call: vormel " call " [-o [fileX] ] [-g [fileY]] [-c] [-b]\n"          \
    " \n"

#define VRX_PAGE_PARAMETERS(name, extent)                                   \
    "\n"                                                                   \
    "Parameters:\n"                                                        \
    "-o [file] - create a output file //default file is " name ".txt\n"    \
    "-g [file] - create a bmp file of a " extent " set //default file is " \
    name ".bmp\n"

#define VRX_PAGE_CUBICAL(cend) "-c\t  - show the result in a cubical set " cend "\n"

#define VRX_PAGE_TAIL                                                      \
    "-b\t  - results will not be printed on screen \n"                     \
    "\n"                                                                   \
    "For help for the input files, look at the exemples or type: vormel\n" \
    "\n"                                                                   \
    "For more details about vormel, its commands and its set files,\n"     \
    "read README.md, which comes with the program.\n"                      \
    " \n"

#define VRX_FACES_DESCRIPTION(operation)                                   \
    "This program computes the " operation " of a cubical set (or \n"     \
    "reprensatable set if the representable set is closed).  The \n"       \
    "program reads set from input file, performs computations and \n"      \
    "outputs the results to the screen ('cout'). The answer will be \n"    \
    "by default in a representable set. \n"

const char help1[] =
    VRX_PAGE_HEAD("union", "union X.txt Y.txt")
    "This program computes the union of representable sets or cubical sets.  \n"
    "The program reads sets from input files, performs computations and  \n"
    "outputs the results to the screen ('cout').  If you want to make\n"
    "the union of cubical sets, the program converts the cubical sets in a \n"
    "representable set and the answer will be by default in a representable \n"
    "set. \n"
    VRX_PAGE_PARAMETERS("unioX_Y", "1D or 2D")
    VRX_PAGE_CUBICAL("//if possible")
    VRX_PAGE_TAIL;

const char help2[] =
    VRX_PAGE_HEAD("intersection", "intersection X.txt Y.txt")
    "This program computes the intersection of representable sets or cubical \n"
    "sets.  The program reads sets from input files, performs computations \n"
    "and outputs the results to the screen ('cout').  If you want to make\n"
    "the intersection of cubical sets, the program converts the cubical sets \n"
    "in a representable set and the answer will be by default in a \n"
    "representable set. \n"
    VRX_PAGE_PARAMETERS("inteX_Y", "2D")
    VRX_PAGE_CUBICAL("//if possible")
    VRX_PAGE_TAIL;

const char help3[] =
    VRX_PAGE_HEAD("disjoined union", "disjunion X.txt Y.txt")
    "This program computes the disjoined union of representable sets or \n"
    "cubical sets.  The program reads sets from input files, performs \n"
    "computations and outputs the results to the screen ('cout').  If you \n"
    "want to make the disjoined union of cubical sets the  program converts \n"
    "the cubical sets in a representable set and the answer will be by \n"
    "default in a representable set. \n"
    VRX_PAGE_PARAMETERS("disjX_Y", "1D or 2D")
    VRX_PAGE_CUBICAL("//if possible")
    VRX_PAGE_TAIL;

const char help4[] =
    VRX_PAGE_HEAD("freefaces", "freefaces X.txt")
    VRX_FACES_DESCRIPTION("free faces")
    VRX_PAGE_PARAMETERS("freeX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

const char help5[] =
    VRX_PAGE_HEAD("properfaces", "properfaces X.txt")
    VRX_FACES_DESCRIPTION("proper faces")
    VRX_PAGE_PARAMETERS("propX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

const char help6[] =
    VRX_PAGE_HEAD("maximalfaces", "maximalfaces X.txt")
    VRX_FACES_DESCRIPTION("maximal faces")
    VRX_PAGE_PARAMETERS("maxiX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

const char help7[] =
    VRX_PAGE_HEAD("topobounds", "topobounds X.txt")
    VRX_FACES_DESCRIPTION("topologic bounds")
    VRX_PAGE_PARAMETERS("topoX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

const char help8[] =
    VRX_PAGE_HEAD("getdimension", "getdim #dim X.txt")
    "This program get the elements of the representable set of a \n"
    "specific dimension.  If the function is called with a cubical\n"
    "set with the option -c, the program returns the closed of the\n"
    "elements for this dimension.  \n"
    VRX_PAGE_PARAMETERS("getd#dimX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

// The open hull's page has no line for option -c.
const char help9[] =
    VRX_PAGE_HEAD("openhull", "openhull X.txt")
    "This program computes the open hull of a representable set or \n"
    "a cubical.  The program reads set from input file, performs \n"
    "computations and outputs the results to the screen ('cout'). \n"
    "The answer will be in a representable set. \n"
    VRX_PAGE_PARAMETERS("openX", "1D or 2D")
    VRX_PAGE_TAIL;

const char help10[] =
    VRX_PAGE_HEAD("closedhull", "closedhull X.txt")
    "This program computes the closed hull of a representable set \n"
    "or a cubical.  The program reads set from input file, performs \n"
    "computations and outputs the results to the screen ('cout'). \n"
    "The answer will be by default in a representable set. \n"
    VRX_PAGE_PARAMETERS("closX", "1D or 2D")
    VRX_PAGE_CUBICAL("")
    VRX_PAGE_TAIL;

#undef VRX_PAGE_HEAD
#undef VRX_PAGE_PARAMETERS
#undef VRX_PAGE_CUBICAL
#undef VRX_PAGE_TAIL
#undef VRX_FACES_DESCRIPTION
// clang-format on

const char* help_page(int command) {
    static const char* const pages[] = {help0, help1, help2, help3, help4, help5,
                                        help6, help7, help8, help9, help10};
    if (command < 0 || command > 10) return nullptr;
    return pages[command];
}

// ---------------------------------------------------------------------------
// Small text helpers.

bool hasadot(const char* text) { return std::strchr(text, '.') != nullptr; }

void minusdot(char* text) {
    char* dot = std::strchr(text, '.');
    if (dot != nullptr) *dot = '\0';
}

std::string minusdot(const std::string& text) { return text.substr(0, text.find('.')); }

int readdim(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The magnitude stops growing once it passes the largest one that still
    // fits (2^31 for INT_MIN); the remaining digits are read and ignored.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    if (negative) return magnitude >= limit ? INT_MIN : -static_cast<int>(magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// ---------------------------------------------------------------------------
// The argument scan.

namespace {

// The three accepted forms of each command word's first four letters, in
// the order of the command numbers 1 to 10.
const char* const commandforms[10][3] = {
    {"UNIO", "unio", "Unio"}, {"INTE", "inte", "Inte"}, {"DISJ", "disj", "Disj"},
    {"FREE", "free", "Free"}, {"PROP", "prop", "Prop"}, {"MAXI", "maxi", "Maxi"},
    {"TOPO", "topo", "Topo"}, {"GETD", "getd", "Getd"}, {"OPEN", "open", "Open"},
    {"CLOS", "clos", "Clos"},
};

// The command number whose forms hold prefix exactly, or 0.
int commandnumber(const std::string& prefix) {
    for (int n = 1; n <= 10; ++n)
        for (const char* form : commandforms[n - 1])
            if (prefix == form) return n;
    return 0;
}

// Options -g and -o take the next argument as their file name unless there
// is none or it begins with '-'.
bool takesname(int i, int argc, char** argv) { return i + 1 < argc && argv[i + 1][0] != '-'; }

}  // namespace

int scan_arguments(int argc, char** argv, VRXrunsettings& settings) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            // The second character alone decides ('\0' for a lone "-").
            switch (a[1]) {
            case 'b':
            case 'B': settings.screen = false; break;
            case 'c':
            case 'C': settings.cubical = true; break;
            case 'g':
            case 'G':
                settings.saveimage = true;
                if (takesname(i, argc, argv)) settings.imagename = argv[++i];
                break;
            case 'o':
            case 'O':
                settings.savetext = true;
                if (takesname(i, argc, argv)) settings.textname = argv[++i];
                break;
            default: break;
            }
        } else if (!settings.commandword && !hasadot(a)) {
            settings.commandword = a;
            settings.prefix = std::string(a).substr(0, 4);
            settings.command = commandnumber(settings.prefix);
            settings.setcount = settings.command >= 1 && settings.command <= 3 ? 2 : 1;
            // Command 8 consumes the next argument, whatever it looks like, as #dim.
            if (settings.command == 8 && i + 1 < argc) {
                ++i;
                settings.dimtext = argv[i];
                settings.dimvalue = readdim(argv[i]);
                if (settings.dimvalue == -1) return 8;
            }
        } else if (hasadot(a) && !settings.firstinput) {
            settings.firstinput = a;
        } else if (!settings.secondinput && settings.setcount == 2) {
            settings.secondinput = a;
        } else if (!settings.extraargument) {
            settings.extraargument = a;
            settings.argerror = true;
            std::cout << '\n' << std::flush;
            std::cout << a << "ERROR :: too many arguments\n" << std::flush;
            std::cout << '\n' << std::flush;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The decision and the program.

int decide(VRXrunsettings& settings) {
    std::cout << title << '\n' << '\n' << std::flush;

    if (settings.setcount == 2 && !settings.secondinput) {
        std::cout << '\n' << std::flush;
        std::cout << "ERROR:: Not enought arguments\n" << std::flush;
        std::cout << '\n' << std::flush;
        settings.argerror = true;
    }
    if (!settings.firstinput && settings.command == 0) settings.argerror = true;

    // A #dim argument of value -1 ends the scan at once, so a dimvalue still
    // at -1 here means that the word of command 8 had no argument after it.
    const bool nodim = settings.command == 8 && settings.dimvalue == -1;
    if (settings.command != 0 && (!settings.firstinput || nodim)) {
        std::cout << help_page(settings.command) << std::flush;
        return settings.command;
    }
    if (settings.argerror) {
        std::cout << help0 << std::flush;
        return 1;
    }
    return run_command(settings);
}

// ---------------------------------------------------------------------------
// The run of one command.

namespace {

// One input set and the file it was read from.
struct VRXinput {
    std::string name;
    VRXrepresentableset set;  // empty, embedding number 0, until read

    // A successful read always gives embedding number 1 or more.
    bool readfailed() const { return set.embedding == 0; }
};

// Reads the set; the reader prints its own error lines, and the load line
// follows in every case.
void load(VRXinput& input) {
    std::ifstream in(input.name);
    input.set.read(in);
    std::cout << "Load " << input.name << std::endl;
}

// --- names of the outputs ---------------------------------------------------

// The name every default output name is made of: the input for command 0,
// else the command's four letters (and the #dim text of command 8) before
// the first input, and for two sets "_" and the second input after the
// first name cut at its first dot.
std::string stem(const VRXrunsettings& settings) {
    if (settings.command == 0) return *settings.firstinput;
    std::string name = settings.prefix;
    if (settings.command == 8) name += settings.dimtext;
    name += *settings.firstinput;
    if (settings.command <= 3) name = minusdot(name) + "_" + *settings.secondinput;
    return name;
}

std::string textfilename(const VRXrunsettings& settings) {
    return settings.textname ? *settings.textname : stem(settings);
}

// The cut applies to the whole name, directory part included.
std::string imagefilename(const VRXrunsettings& settings) {
    return minusdot(settings.imagename ? *settings.imagename : stem(settings)) + ".bmp";
}

// Two names of one file: the same file when both exist, else the same name.
bool samefile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error))
        return std::filesystem::equivalent(a, b, error);
    return a == b;
}

// The input that the file `name` is, or null.
const VRXinput* inputnamed(const std::string& name, const std::vector<const VRXinput*>& inputs) {
    for (const VRXinput* input : inputs)
        if (samefile(name, input->name)) return input;
    return nullptr;
}

// --- the operation ----------------------------------------------------------

// The result of commands 1 to 10; command 0 takes X itself. The closed hull
// may take X's cells over: X is not needed after the operation.
VRXrepresentableset operation(const VRXrunsettings& settings, VRXrepresentableset& x,
                              const VRXrepresentableset& y) {
    switch (settings.command) {
    case 1: return x.set_union(y);
    case 2: return x.set_intersection(y);
    case 3: return x.set_disjointunion(y);
    case 4: return x.get_freefaces();
    case 5: return x.get_properfaces();
    case 6: return x.get_maximalfaces();
    case 7: return x.get_topologicalbound();
    case 8: {
        // For the cubical form the cells of dimension k of a closed set are
        // shown as the cubes they are: closed.
        VRXrepresentableset cells = x.get_elemcelldimk(settings.dimvalue);
        if (settings.cubical && x.isclosed()) cells.closedhull_inplace();
        return cells;
    }
    case 9: return x.openhull();
    case 10: x.closedhull_inplace(); return std::move(x);
    default: return x;
    }
}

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
    std::ofstream out(name, std::ios::out | std::ios::trunc | std::ios::binary);
    out << picture;
    out.close();
    if (out.fail()) {
        cannotsave(name, ".");
        return false;
    }
    std::cout << "Save file " << name << std::endl;
    return true;
}

// Creates or truncates the file and writes the set; false unless every byte
// reached the file.
bool writefile(const VRXrepresentableset& set, const std::string& name, int form) {
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out) return false;
    set.write(out, form);
    out.close();
    return !out.fail();
}

// A new file beside another, removed again unless kept.
class VRXsparefile {
public:
    explicit VRXsparefile(const std::string& beside) {
        for (int n = 0; n < 100 && !made; ++n) {
            path = beside + "." + std::to_string(n) + ".tmp";
            // Mode "x" creates the file only when no file of that name exists.
            if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
                made = std::fclose(file) == 0;
                if (!made) std::remove(path.c_str());
            }
        }
    }
    VRXsparefile(const VRXsparefile&) = delete;
    VRXsparefile& operator=(const VRXsparefile&) = delete;
    ~VRXsparefile() {
        if (made) std::remove(path.c_str());
    }
    void keep() { made = false; }

    std::string path;
    bool made = false;
};

// Replaces an input file: the set is written beside it and renamed over it
// only once complete, so the input is never left half written. As when it is
// written in place, a file that may not be written is refused, a link stays
// a link to the file replaced, and the file keeps its permissions.
bool replacefile(const VRXrepresentableset& set, const std::string& name, int form) {
    std::error_code error;
    const std::string target = std::filesystem::canonical(name, error).string();
    if (error || !std::ofstream(target, std::ios::out | std::ios::app)) return false;
    VRXsparefile spare(target);
    if (!spare.made || !writefile(set, spare.path, form)) return false;
    const std::filesystem::perms mode = std::filesystem::status(target, error).permissions();
    if (!error) std::filesystem::permissions(spare.path, mode, error);
    std::filesystem::rename(spare.path, target, error);
    if (error) return false;
    spare.keep();
    return true;
}

void saveline(const std::string& name, int form) {
    std::cout << "Save file " << name << " as a " << (form == 1 ? "cubical" : "representable")
              << " set ." << std::endl;
}

// The text file. An input that could not be read is never written over; a
// result that the cubical form cannot show leaves the file as it was.
bool savetext(const VRXrepresentableset& result, const std::string& name, int form,
              const std::vector<const VRXinput*>& inputs) {
    const VRXinput* input = inputnamed(name, inputs);
    if (input != nullptr && input->readfailed()) {
        cannotsave(name, ": it is an input that could not be read.");
        return false;
    }
    if (form == 1 && !result.isclosed()) {
        std::cout << "ERROR" << std::endl;
        saveline(name, form);
        return true;
    }
    const bool written =
        input != nullptr ? replacefile(result, name, form) : writefile(result, name, form);
    if (!written) {
        cannotsave(name, ".");
        return false;
    }
    saveline(name, form);
    return true;
}

// --- the console ------------------------------------------------------------

void show(const VRXrepresentableset& result, int form) {
    std::cout << '\n';
    result.write(std::cout, form);
}

void showtime(std::time_t start) {
    const std::time_t end = std::time(nullptr);
    const unsigned long long used = end > start ? static_cast<unsigned long long>(end - start) : 0;
    std::cout << "(Time used: " << used << " seconds.)" << std::endl;
}

}  // namespace

// Reads the inputs, computes the result, then the image, the text file, the
// console and the time line, in this order.
int run_command(const VRXrunsettings& settings) {
    const std::time_t start = std::time(nullptr);

    VRXinput x{*settings.firstinput, VRXrepresentableset()};
    load(x);
    VRXinput y{settings.secondinput.value_or(std::string()), VRXrepresentableset()};
    std::vector<const VRXinput*> inputs = {&x};
    if (settings.setcount == 2) {
        load(y);
        inputs.push_back(&y);
    }

    // Command 0 shows X itself rather than a copy.
    VRXrepresentableset computed;
    if (settings.command != 0) computed = operation(settings, x.set, y.set);
    const VRXrepresentableset& result = settings.command == 0 ? x.set : computed;
    const int form = settings.cubical ? 1 : 0;

    bool saved = true;
    if (settings.saveimage) saved = saveimage(result, imagefilename(settings), inputs) && saved;
    if (settings.savetext) saved = savetext(result, textfilename(settings), form, inputs) && saved;
    if (settings.screen) show(result, form);
    showtime(start);
    return saved ? 0 : status_outputfailed;
}

// ---------------------------------------------------------------------------
// The program.

int vormel_main(int argc, char** argv) {
    try {
        VRXrunsettings settings;
        const int status = scan_arguments(argc, argv, settings);
        if (status >= 0) return status;
        return decide(settings);
    } catch (const std::bad_alloc&) {
        // A failed output may have left the stream in a failed state.
        std::cout.clear();
        std::cout << "Impossible to finish: not enough memory." << std::endl;
        return status_nomemory;
    }
}

#ifndef VORMEL_NO_MAIN
int main(int argc, char** argv) { return vormel_main(argc, argv); }
#endif
