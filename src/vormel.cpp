#include "vormel.h"

#include <climits>
#include <cstring>
#include <iostream>

// ---------------------------------------------------------------------------
// The banner and the help pages. Every line ends with a line feed;
// trailing blanks and tabs are part of the texts.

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

const char* help_page(int command)
{
    static const char* const pages[] = {help0, help1, help2, help3, help4, help5,
                                        help6, help7, help8, help9, help10};
    if (command < 0 || command > 10)
        return nullptr;
    return pages[command];
}

// ---------------------------------------------------------------------------
// Small text helpers.

bool hasadot(const char* text)
{
    return std::strchr(text, '.') != nullptr;
}

void minusdot(char* text)
{
    char* dot = std::strchr(text, '.');
    if (dot != nullptr)
        *dot = '\0';
}

std::string minusdot(const std::string& text)
{
    return text.substr(0, text.find('.'));
}

int readdim(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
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
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        return magnitude >= limit ? INT_MIN : -static_cast<int>(magnitude);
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
int commandnumber(const std::string& prefix)
{
    for (int n = 1; n <= 10; ++n)
        for (const char* form : commandforms[n - 1])
            if (prefix == form)
                return n;
    return 0;
}

// Options -g and -o take the next argument as their file name unless there
// is none or it begins with '-'.
bool takesname(int i, int argc, char** argv)
{
    return i + 1 < argc && argv[i + 1][0] != '-';
}

}  // namespace

int scan_arguments(int argc, char** argv, VRXrunsettings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            // The second character alone decides ('\0' for a lone "-").
            switch (a[1]) {
            case 'b':
            case 'B':
                settings.screen = false;
                break;
            case 'c':
            case 'C':
                settings.cubical = true;
                break;
            case 'g':
            case 'G':
                settings.saveimage = true;
                if (takesname(i, argc, argv))
                    settings.imagename = argv[++i];
                break;
            case 'o':
            case 'O':
                settings.savetext = true;
                if (takesname(i, argc, argv))
                    settings.textname = argv[++i];
                break;
            default:
                break;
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
                if (settings.dimvalue == -1)
                    return 8;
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

int decide(VRXrunsettings& settings)
{
    std::cout << title << '\n' << '\n' << std::flush;

    if (settings.setcount == 2 && !settings.secondinput) {
        std::cout << '\n' << std::flush;
        std::cout << "ERROR:: Not enought arguments\n" << std::flush;
        std::cout << '\n' << std::flush;
        settings.argerror = true;
    }
    if (!settings.firstinput && settings.command == 0)
        settings.argerror = true;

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

// The run of one command is carried out here: reading the input
// sets, computing the result, and writing the image, the text file, the
// console output and the time line. At present it does nothing and reports
// the exit status of a run, 0.
int run_command(const VRXrunsettings& settings)
{
    static_cast<void>(settings);
    return 0;
}

int vormel_main(int argc, char** argv)
{
    VRXrunsettings settings;
    const int status = scan_arguments(argc, argv, settings);
    if (status >= 0)
        return status;
    return decide(settings);
}

#ifndef VORMEL_NO_MAIN
int main(int argc, char** argv) { return vormel_main(argc, argv); }
#endif
