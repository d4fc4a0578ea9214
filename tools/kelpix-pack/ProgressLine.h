// The progress line kelpix-pack shows on a terminal while it builds or
// extracts: bytes done, rate and time left, rewritten in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Pack {

// "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB" (binary units, one decimal).
std::string SizeText(uint64_t bytes);

// "0:06", "12:34", "1:02:03" for a number of seconds (rounded up).
std::string DurationText(double seconds);

// "12.0 MiB of 48.0 MiB  6.0 MiB/s  0:06 left" for `done` of `total` bytes
// after `seconds`. A total of 0 means unknown (no "of", no time left); no
// time passed or nothing done yet gives no rate and no time left.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);

// Draws the progress line through `out` no earlier than `delay` seconds after
// it was made and no more often than every `interval` seconds, each time as
// "\r" and the text, padded to cover a longer line before it. Finish() wipes
// the line, so what is printed next starts on a clean line. Disabled, it
// draws nothing at all.
class ProgressMeter {
public:
    using Clock = std::function<double()>;  // seconds, from any fixed point
    using Sink = std::function<void(const std::string&)>;
    ProgressMeter(bool enabled, Sink out, Clock clock, double delay = 1.0, double interval = 0.25);
    void Update(uint64_t done, uint64_t total);
    void Finish();
    bool Drawn() const { return width_ > 0; }

private:
    bool enabled_;
    Sink out_;
    Clock clock_;
    double start_, delay_, interval_;
    double last_ = -1;
    size_t width_ = 0;  // length of the line on screen
};

// Seconds on a steady clock.
double SteadySeconds();

}  // namespace Pack
