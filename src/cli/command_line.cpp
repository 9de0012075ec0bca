// The command line: the argument scan, the decision after it, and the
// program as a whole.

#include <climits>
#include <cstring>
#include <iostream>
#include <new>

#include "help_texts.h"
#include "persistence.h"
#include "vormel.h"
#include "vrxcommand.h"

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

// Options -g and -o take the next argument as their file name unless there
// is none or it begins with '-'.
bool takesname(int i, int argc, char** argv) { return i + 1 < argc && argv[i + 1][0] != '-'; }

void toomany(const char* argument) {
    std::cout << '\n' << std::flush;
    std::cout << argument << "ERROR :: too many arguments\n" << std::flush;
    std::cout << '\n' << std::flush;
}

// A prime below 2^31 in decimal digits, or the argument kept as bad.
void takeprime(const char* text, VRXrunsettings& settings) {
    unsigned long long value = 0;
    bool digits = *text != '\0';
    for (const char* p = text; *p != '\0' && digits; ++p) {
        digits = *p >= '0' && *p <= '9';
        if (digits && value < (1ull << 31)) value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits && value < (1ull << 31) && vormel::is_prime(static_cast<std::uint32_t>(value)))
        settings.prime = static_cast<std::uint32_t>(value);
    else
        settings.badprime = text;
}

void notenough() {
    std::cout << '\n' << std::flush;
    std::cout << "ERROR:: Not enought arguments\n" << std::flush;
    std::cout << '\n' << std::flush;
}

}  // namespace

std::optional<int> scan_arguments(int argc, char** argv, VRXrunsettings& settings) {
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
            case 'V':
            case 'v': settings.pointvalues = true; break;
            case 'p':
            case 'P':
                // The prime is the next argument, whatever it looks like.
                if (i + 1 < argc)
                    takeprime(argv[++i], settings);
                else
                    settings.badprime = "";
                break;
            default: break;
            }
        } else if (!settings.commandword && !hasadot(a)) {
            settings.commandword = a;
            settings.prefix = std::string(a).substr(0, 4);
            const VRXcommand* command = VRXcommand::matching(settings.prefix);
            settings.command = command ? command->number : 0;
            settings.setcount = command ? command->inputs : 1;
            // The #dim argument is the next argument, whatever it looks like.
            if (command && command->takesdim && i + 1 < argc) {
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
            toomany(a);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The decision and the program.

std::optional<int> decide(VRXrunsettings& settings) {
    std::cout << title << '\n' << '\n' << std::flush;

    if (settings.setcount == 2 && !settings.secondinput) {
        notenough();
        settings.argerror = true;
    }
    if (!settings.firstinput && settings.command == 0) settings.argerror = true;

    // A field that is not Z/p for a prime p is an argument error: the page
    // of the command tells the options.
    if (settings.badprime) {
        std::cerr << "vormel: -p " << *settings.badprime
                  << (settings.badprime->empty() ? "needs a prime" : ": not a prime below 2^31")
                  << std::endl;
        const int page = settings.command;
        std::cout << help_page(page) << std::flush;
        return page == 0 ? 1 : page;
    }

    // A #dim argument of value -1 ends the scan at once, so a dimvalue still
    // at -1 here means that the command word had no argument after it.
    const VRXcommand& command = *VRXcommand::numbered(settings.command);
    const bool nodim = command.takesdim && settings.dimvalue == -1;
    if (settings.command != 0 && (!settings.firstinput || nodim)) {
        std::cout << command.page << std::flush;
        return settings.command;
    }
    if (settings.argerror) {
        std::cout << help0 << std::flush;
        return 1;
    }
    return std::nullopt;
}

int vormel_main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "vormel " << VORMEL_VERSION << std::endl;
        return 0;
    }
    try {
        VRXrunsettings settings;
        if (const std::optional<int> status = scan_arguments(argc, argv, settings)) return *status;
        if (const std::optional<int> status = decide(settings)) return *status;
        return run_command(settings);
    } catch (const std::bad_alloc&) {
        // A failed output may have left the stream in a failed state.
        std::cout.clear();
        std::cout << "Impossible to finish: not enough memory." << std::endl;
        return status_nomemory;
    }
}
