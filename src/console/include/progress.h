#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// A status line on a terminal for a long write, redrawn in place: points written of the
// total, percent, megabytes and the time left. Silent for the first half second.
class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressMeter(std::FILE* terminal, Clock::time_point start = Clock::now());

    // Records the state; draws it when half a second has passed since the start and a tenth
    // since the last drawing.
    void update(std::int64_t done, std::int64_t total, std::uint64_t bytes,
                Clock::time_point now = Clock::now());

    // Draws the last state once more and ends the line, if anything was drawn.
    void finish(Clock::time_point now = Clock::now());

private:
    void draw(Clock::time_point now);

    std::FILE* terminal_;
    Clock::time_point start_;
    Clock::time_point next_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    std::uint64_t bytes_ = 0;
    int drawn_ = 0;  // length of the longest line drawn, 0 while nothing was
};

// Ends the line a meter left open on its terminal, if one did: for an interrupt, from a
// signal handler (it makes async-signal-safe calls only).
void endMeterLine();
