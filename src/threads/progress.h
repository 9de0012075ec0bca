#ifndef VORMEL_PROGRESS_H
#define VORMEL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

// The course of a long computation, told to whoever listens: the phase it is
// in, as "persistence 3/5 dimension 0", and the share of that phase done.
namespace vormel {

struct phase {
    const char* name;    // "persistence"
    int number;          // from 1
    int count;           // of the phases of the computation
    std::string detail;  // "dimension 0", or empty
};

class progress {
public:
    virtual ~progress() = default;
    // False when no one listens: the computation then tells nothing.
    virtual bool listening() const = 0;
    // Phase `now` is `share` (0 to 1) done. May be called from any thread.
    // The listener's owner knows when the computation has ended.
    virtual void tell(const phase& now, double share) = 0;
};

// Listens to nothing: the default of a computation that can tell its course.
progress& no_progress();

// One phase as its loop tells it: done(items) is counted and only every few
// thousand items is the listener told, so that a loop whose progress no one
// hears pays an addition and a comparison per item. One per thread.
class phase_progress {
public:
    phase_progress(progress& to, phase now, std::size_t items);
    phase_progress(const phase_progress&) = delete;
    phase_progress& operator=(const phase_progress&) = delete;

    void done(std::size_t items = 1) {
        done_ += items;
        if (done_ >= next_) tell();
    }

private:
    static constexpr std::size_t stride = 4096;
    void tell();

    progress& to_;
    phase now_;
    std::size_t items_;
    std::size_t done_ = 0;
    std::size_t next_;
};

// The program's line on a terminal: "vormel: persistence 3/5 dimension 0 ...
// 62 %", shown once the computation has lasted `after`, rewritten in place
// with '\r' as the share changes and cleared by finish() (or at the end of
// the object). Nothing at all unless the file descriptor is a terminal.
class terminal_progress final : public progress {
public:
    explicit terminal_progress(int fd,
                               std::chrono::steady_clock::duration after = std::chrono::seconds(1));
    terminal_progress(const terminal_progress&) = delete;
    terminal_progress& operator=(const terminal_progress&) = delete;
    ~terminal_progress() override;

    bool listening() const override { return terminal_; }
    void tell(const phase& now, double share) override;
    // The line cleared, if one is shown.
    void finish();

    // The line for a phase and its share: "persistence 3/5 dimension 0 ... 62 %".
    static std::string line(const phase& now, double share);

private:
    void put(const std::string& text);

    int fd_;
    bool terminal_;
    std::chrono::steady_clock::time_point show_from_;
    std::mutex lock_;
    std::string shown_;  // the line on the terminal, empty when none
};

}  // namespace vormel

#endif
