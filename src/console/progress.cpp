/*
 * Redraws one status line in place at a limited pace. update stores the counts and draws them once
 * next_ has come; finish draws them a last time and ends the line. From a drawing until finish,
 * openLine holds the terminal's descriptor, so endMeterLine can end the line from a signal
 * handler.
 */
#include "progress.h"

#include "console.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The descriptor of the terminal whose line a meter left open; -1 while none is.
std::atomic<int> openLine{-1};

constexpr auto quiet = std::chrono::milliseconds(500);
constexpr auto interval = std::chrono::milliseconds(100);

}  // namespace

ProgressMeter::ProgressMeter(std::FILE* terminal, Clock::time_point start)
    : terminal_(terminal), start_(start), next_(start + quiet)
{
}

void ProgressMeter::update(std::int64_t done, std::int64_t total, std::uint64_t bytes,
                           Clock::time_point now)
{
    done_ = done;
    total_ = total;
    bytes_ = bytes;
    if (now < next_)
        return;
    next_ = now + interval;
    draw(now);
}

void ProgressMeter::finish(Clock::time_point now)
{
    if (drawn_ == 0)
        return;
    draw(now);
    // Cleared before the newline goes out, so an interrupt from here on cannot add a second.
    openLine.store(-1);
    std::fputc('\n', terminal_);
    std::fflush(terminal_);
}

void endMeterLine()
{
    if (const int terminal = openLine.exchange(-1); terminal >= 0)
        writeDescriptor(terminal, "\n");
}

void ProgressMeter::draw(Clock::time_point now)
{
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const bool complete = done_ >= total_;
    const int percent = complete ? 100 : int(done_ * 100 / total_);
    // At a steady rate, 30 of 120 points after 10 s leave 10 * 90 / 30 = 30 s, shown as 0:30.
    const double left = done_ == 0 ? 0.0 : elapsed * double(total_ - done_) / double(done_);
    const long long seconds = std::llround(complete ? elapsed : left);

    char line[160];
    int length = std::snprintf(
        line, sizeof line, "%lld / %lld points  %3d %%  %.1f MB  %lld:%02lld %s",
        static_cast<long long>(done_), static_cast<long long>(total_), percent,
        double(bytes_) / 1e6, seconds / 60, seconds % 60, complete ? "elapsed" : "left");
    // snprintf returns the length the whole text needs, so a cut line counts as the 159 characters
    // kept.
    length = std::min(length, int(sizeof line) - 1);
    // Spaces over what a longer earlier line left behind.
    std::fprintf(terminal_, "\r%s%*s", line, std::max(drawn_ - length, 0), "");
    std::fflush(terminal_);
    openLine.store(descriptorOf(terminal_));
    drawn_ = std::max(drawn_, length);
}
