// Telling the course of a long computation.

#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

namespace vormel {

namespace {

// Loops count items through phase_progress, which now and then passes its phase and share to a
// listener; the terminal listener turns them into one line rewritten in place. The text last shown
// is shared by tell and finish under one lock, so threads cannot mix their output. The silent
// listener lets callers hold a reference without a null test.
class nobody final : public progress {
public:
    bool listening() const override { return false; }
    void tell(const phase&, double) override {}
};

}  // namespace

progress& no_progress() {
    static nobody none;
    return none;
}

// listening() is asked only here: a listener deaf now gets a mark that done() practically never
// reaches, any other is told at the first done().
phase_progress::phase_progress(progress& to, phase now, std::size_t items)
    : to_(to),
      now_(std::move(now)),
      items_(items),
      next_(to.listening() ? 0 : std::numeric_limits<std::size_t>::max()) {}

void phase_progress::tell() {
    // Counted from done_, not the old mark, so one step of 10000 items tells once and sets 14096.
    next_ = done_ + stride;
    to_.tell(now_, items_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(done_) / items_));
}

terminal_progress::terminal_progress(int fd, std::chrono::steady_clock::duration after)
    : fd_(fd), terminal_(::isatty(fd) == 1), show_from_(std::chrono::steady_clock::now() + after) {}

terminal_progress::~terminal_progress() { finish(); }

std::string terminal_progress::line(const phase& now, double share) {
    // Rounded down, so 0.999 shows 99 and 100 means done.
    const int percent = static_cast<int>(std::floor(std::clamp(share, 0.0, 1.0) * 100));
    std::string text = "vormel: " + std::string(now.name) + " " + std::to_string(now.number) + "/" +
                       std::to_string(now.count);
    if (!now.detail.empty()) text += " " + now.detail;
    return text + " ... " + std::to_string(percent) + " %";
}

void terminal_progress::tell(const phase& now, double share) {
    if (!terminal_ || std::chrono::steady_clock::now() < show_from_) return;
    const std::string text = line(now, share);
    const std::lock_guard<std::mutex> hold(lock_);
    if (text == shown_) return;
    // Blanks over what a longer line before left.
    const std::size_t longer = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
    put("\r" + text + std::string(longer, ' '));
    shown_ = text;
}

void terminal_progress::finish() {
    const std::lock_guard<std::mutex> hold(lock_);
    // A second call, as from the destructor after an explicit finish(), writes nothing.
    if (shown_.empty()) return;
    put("\r" + std::string(shown_.size(), ' ') + "\r");
    shown_.clear();
}

// A terminal that fails to take the line loses only the line.
void terminal_progress::put(const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd_, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        // A write may take only part of the text; the loop sends the rest.
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

}  // namespace vormel
