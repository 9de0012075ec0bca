// The command line: the argument scan, the decision after it, and the
// program as a whole.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "command.h"
#include "file_buffers.h"
#include "help_texts.h"
#include "persistence.h"
#include "safe_file.h"
#include "vormel.h"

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

bool plaininteger(const char* text) {
    const char* digits = text + (*text == '+' || *text == '-');
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return errno == 0 && value >= INT_MIN && value <= INT_MAX;
}

void complain(const std::string& what) { std::cerr << "vormel: " << what << '\n' << std::flush; }

// ---------------------------------------------------------------------------
// The argument scan.

namespace {

// The options, one row each. An option is told by its second character
// alone, in either case; what follows it is not looked at. It sets its flag,
// and one that takes a value takes the next argument as that value unless
// there is none or it begins with '-' (an earlier value then stays).
struct option_row {
    char letter;  // in lower case
    bool vormel::run_settings::*flag;
    bool to;
    std::optional<std::string> vormel::run_settings::*value;  // null when it takes none
};

const option_row options[] = {
    {'b', &vormel::run_settings::screen, false, nullptr},
    {'c', &vormel::run_settings::cubical, true, nullptr},
    {'g', &vormel::run_settings::saveimage, true, &vormel::run_settings::imagename},
    {'j', &vormel::run_settings::threadsgiven, true, &vormel::run_settings::threadstext},
    {'o', &vormel::run_settings::savetext, true, &vormel::run_settings::textname},
    {'p', &vormel::run_settings::fieldgiven, true, &vormel::run_settings::primetext},
    {'s', &vormel::run_settings::superlevel, true, nullptr},
    {'v', &vormel::run_settings::pointvalues, true, nullptr},
    {'w', &vormel::run_settings::periodicgiven, true, &vormel::run_settings::periodictext},
};

// The option an argument beginning with '-' names, or null ("-" alone names none).
const option_row* option_of(const char* argument) {
    const int letter = std::tolower(static_cast<unsigned char>(argument[1]));
    for (const option_row& option : options)
        if (option.letter == letter) return &option;
    return nullptr;
}

// Whether the argument after an option taking a value is that value: one
// that does not begin with '-', or for the field and the threads a negative
// number, which is told as no prime (no number of threads) rather than as an
// option. The axes that wrap are digits and commas alone, so that the input
// may follow -w.
bool takes_as_value(const option_row& option, const char* next) {
    if (option.letter == 'w')
        return next[0] != '\0' && std::strspn(next, "0123456789,") == std::strlen(next);
    if (next[0] != '-') return true;
    return (option.letter == 'p' || option.letter == 'j') &&
           std::isdigit(static_cast<unsigned char>(next[1]));
}

std::string quoted(const char* text) { return "'" + std::string(text) + "'"; }

void toomany(const char* argument) {
    std::cout << '\n' << std::flush;
    std::cout << argument << "ERROR :: too many arguments\n" << std::flush;
    std::cout << '\n' << std::flush;
}

// The value of a text of decimal digits alone, when it is at most `most`;
// nothing for any other text.
std::optional<unsigned long long> decimal_up_to(const std::string& text, unsigned long long most) {
    if (text.empty()) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > most) return std::nullopt;
    }
    return value;
}

// The field of -p: a prime below 2^31 in decimal digits, or the text kept
// as bad (empty when no prime followed -p).
void takeprime(vormel::run_settings& settings) {
    const std::string text = settings.primetext.value_or("");
    const auto value = decimal_up_to(text, (1ull << 31) - 1);
    if (value && vormel::is_prime(static_cast<std::uint32_t>(*value)))
        settings.prime = static_cast<std::uint32_t>(*value);
    else
        settings.badprime = text;
}

// The threads of -j: a number from 1 to thread_count::most in decimal
// digits, or the text kept as bad (empty when no number followed -j).
void takethreads(vormel::run_settings& settings) {
    const std::string text = settings.threadstext.value_or("");
    const auto value = decimal_up_to(text, vormel::thread_count::most);
    if (value && *value >= 1)
        settings.threads = vormel::thread_count(static_cast<unsigned>(*value));
    else
        settings.badthreads = text;
}

// The axes of -w: numbers from 0 parted by commas, or the text kept as bad.
void takeperiodic(vormel::run_settings& settings) {
    if (!settings.periodictext) return;
    const std::string& text = *settings.periodictext;
    for (std::size_t from = 0;;) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        if (comma == from) {
            settings.badperiodic = text;
            return;
        }
        if (comma == text.size()) return;
        from = comma + 1;
    }
}

void notenough() {
    std::cout << '\n' << std::flush;
    std::cout << "ERROR:: Not enought arguments\n" << std::flush;
    std::cout << '\n' << std::flush;
}

}  // namespace

std::optional<int> scan_arguments(int argc, char** argv, vormel::run_settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            const option_row* option = option_of(a);
            if (!option) {
                settings.argerror = true;
                complain(quoted(a) + " is not an option.");
                continue;
            }
            settings.*option->flag = option->to;
            if (option->value && i + 1 < argc && takes_as_value(*option, argv[i + 1]))
                settings.*option->value = argv[++i];
        } else if (!settings.commandword && !hasadot(a)) {
            settings.commandword = a;
            settings.prefix = std::string(a).substr(0, 4);
            const vormel::command* command = vormel::command::matching(settings.prefix);
            settings.command = command ? command->number : 0;
            settings.setcount = command ? command->inputs : 1;
            if (!command) {
                settings.argerror = true;
                complain(quoted(a) + " is not a command.");
            }
            // The #dim argument is the next argument, whatever it looks like.
            if (command && command->takesdim && i + 1 < argc) {
                ++i;
                settings.dimtext = argv[i];
                settings.dimvalue = readdim(argv[i]);
                if (settings.dimvalue == -1) return 8;
                if (!plaininteger(argv[i]))
                    complain("the dimension " + quoted(argv[i]) + " is read as " +
                             std::to_string(settings.dimvalue) + ".");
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
    if (settings.fieldgiven) takeprime(settings);
    if (settings.threadsgiven) takethreads(settings);
    if (settings.periodicgiven) takeperiodic(settings);
    return std::nullopt;
}

vormel::result<std::vector<bool>> vormel::wrapped_axes(const vormel::run_settings& settings,
                                                       std::size_t axes) {
    std::vector<bool> wraps(axes, settings.periodicgiven && !settings.periodictext);
    if (!settings.periodicgiven || !settings.periodictext) return wraps;
    const std::string& text = *settings.periodictext;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const auto axis = axes == 0 ? std::nullopt : decimal_up_to(item, axes - 1);
        if (!axis)
            return vormel::refusal{vormel::refusal_kind::declined_operand,
                                   "-w " + quoted(text.c_str()) + ": the grid of " +
                                       std::to_string(axes) + (axes == 1 ? " axis" : " axes") +
                                       " has no axis " + item + ": they are numbered from 0."};
        wraps[*axis] = true;
        from = comma + 1;
    }
    return wraps;
}

// ---------------------------------------------------------------------------
// The decision and the program.

std::optional<int> decide(vormel::run_settings& settings) {
    std::cout << title << '\n' << '\n' << std::flush;

    if (settings.setcount == 2 && !settings.secondinput) {
        notenough();
        settings.argerror = true;
    }
    if (!settings.firstinput && settings.command == 0) settings.argerror = true;

    // A field that is not Z/p for a prime p is an argument error: the page
    // of the command tells the options.
    if (settings.badprime) {
        complain(settings.badprime->empty()
                     ? std::string("-p needs a prime.")
                     : "-p " + quoted(settings.badprime->c_str()) + ": not a prime below 2^31.");
        std::cout << help_page(settings.command) << std::flush;
        return settings.command == 0 ? 1 : settings.command;
    }
    // So is a list of axes to wrap that is none.
    if (settings.badperiodic) {
        complain("-w " + quoted(settings.badperiodic->c_str()) +
                 ": not a list of axes such as 0,2.");
        std::cout << help_page(settings.command) << std::flush;
        return settings.command == 0 ? 1 : settings.command;
    }
    // So is a number of threads out of range, as the field.
    if (settings.badthreads) {
        complain(settings.badthreads->empty()
                     ? std::string("-j needs a number of threads.")
                     : "-j " + quoted(settings.badthreads->c_str()) +
                           ": not a number of threads from 1 to " +
                           std::to_string(vormel::thread_count::most) + ".");
        std::cout << help_page(settings.command) << std::flush;
        return settings.command == 0 ? 1 : settings.command;
    }

    // A picture of the command's own is drawn in the format its name's
    // extension asks for; another extension is refused before any work, as
    // the field.
    const vormel::command& command = *vormel::command::numbered(settings.command);
    if (command.own_picture && settings.saveimage && settings.imagename) {
        const std::string& name = *settings.imagename;
        const std::string file = name.substr(name.rfind('/') + 1);
        if (file.find('.') != std::string::npos && !vormel::picture_format_of(name)) {
            complain("-g " + quoted(name.c_str()) +
                     ": the diagram is drawn as a .bmp, .png or .svg file.");
            std::cout << help_page(settings.command) << std::flush;
            return settings.command;
        }
    }

    // A #dim argument of value -1 ends the scan at once, so a dimvalue still
    // at -1 here means that the command word had no argument after it.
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

namespace {

// The command that a command word and "--help", in either order, ask the
// page of; null for any other arguments.
const vormel::command* help_asked(int argc, char** argv) {
    if (argc != 3) return nullptr;
    const bool first = std::strcmp(argv[1], "--help") == 0;
    if (!first && std::strcmp(argv[2], "--help") != 0) return nullptr;
    const char* word = argv[first ? 2 : 1];
    if (hasadot(word)) return nullptr;
    return vormel::command::matching(std::string(word).substr(0, 4));
}

int scan_decide_run(int argc, char** argv, const vormel::grid_reader& grids) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "vormel " << VORMEL_VERSION << std::endl;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << title << '\n' << '\n' << help0 << std::flush;
        return 0;
    }
    if (const vormel::command* command = help_asked(argc, argv)) {
        std::cout << title << '\n' << '\n' << command->page << std::flush;
        return 0;
    }
    try {
        vormel::run_settings settings;
        if (const std::optional<int> status = scan_arguments(argc, argv, settings)) return *status;
        if (const std::optional<int> status = decide(settings)) return *status;
        return run_command(settings, grids);
    } catch (const std::bad_alloc& short_of) {
        // A failed output may have left the stream in a failed state. Nothing
        // here may need memory: the lines are written as they stand.
        std::cout.clear();
        std::cout << "Impossible to finish: not enough memory." << std::endl;
        if (dynamic_cast<const vormel::memory_short_elsewhere*>(&short_of) != nullptr)
            std::cerr << "vormel: not enough memory to finish the run: " << short_of.what() << ".\n"
                      << std::flush;
        else
            std::cerr << "vormel: not enough memory to finish the run.\n" << std::flush;
        return status_nomemory;
    }
}

// The console for the length of the program: the standard output, whose
// failure is known with its reason once everything has been printed.
class console {
public:
    console() : saved_(std::cout.rdbuf(&buffer_)) {}
    console(const console&) = delete;
    console& operator=(const console&) = delete;
    ~console() { std::cout.rdbuf(saved_); }

    std::error_code flush() {
        std::cout.flush();
        return buffer_.error();
    }

private:
    vormel::output_buffer buffer_{STDOUT_FILENO};
    std::streambuf* saved_;
};

}  // namespace

int vormel_main(int argc, char** argv) { return vormel_main(argc, argv, vormel::grid_reader()); }

int vormel_main(int argc, char** argv, const vormel::grid_reader& grids) {
    // Past a file-size limit a write then fails, and is told as any other
    // failed write, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    vormel::safe_file::remove_spares_on_signals();
    // Under a limit of address space, each thread's own malloc arena would
    // reserve tens of megabytes of it that hold nothing: the threads share one.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
    console out;
    const int status = scan_decide_run(argc, argv, grids);
    if (const std::error_code error = out.flush()) {
        complain("cannot write the standard output: " + error.message() + ".");
        if (status == 0) return status_outputfailed;
    }
    return status;
}
