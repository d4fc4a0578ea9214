/*
 * Formats byte counts, durations and a progress line, and draws that line in place through a
 * ProgressMeter. The meter reads a caller-given clock, throttles its drawing by the delay and
 * interval, and pads each draw to cover the last one.
 */
#include "ProgressLine.h"

#include <cmath>
#include <cstdio>

#include "util/SystemSource.h"

namespace Pack {

std::string SizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = double(bytes) / 1024;
    int u = 0;
    // change unit where one decimal would round up to 1024.0
    while (v >= 1023.95 && u < 5) {
        v /= 1024;
        ++u;
    }
    char s[32];
    std::snprintf(s, sizeof s, "%.1f %s", v, units[u]);
    return s;
}

std::string DurationText(double seconds) {
    // This test is also true for NaN, so NaN and negative inputs both become 0.
    if (!(seconds > 0)) seconds = 0;
    if (seconds > 359999) seconds = 359999;  // 99:59:59 at most
    // The seconds are rounded up, so 5.2 gives "0:06" and 3723 gives "1:02:03".
    const long t = long(std::ceil(seconds));
    char s[32];
    if (t >= 3600)
        std::snprintf(s, sizeof s, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    else
        std::snprintf(s, sizeof s, "%ld:%02ld", t / 60, t % 60);
    return s;
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
    std::string s = SizeText(done);
    if (total > 0) s += " of " + SizeText(total);
    if (seconds > 0 && done > 0) {
        const double rate = double(done) / seconds;
        s += "  " + SizeText(uint64_t(rate)) + "/s";
        if (total > 0) s += "  " + DurationText(done >= total ? 0 : double(total - done) / rate) + " left";
    }
    return s;
}

ProgressMeter::ProgressMeter(bool enabled, Sink out, Clock clock, double delay, double interval)
    : enabled_(enabled), out_(std::move(out)), clock_(std::move(clock)), delay_(delay), interval_(interval) {
    start_ = enabled_ ? clock_() : 0;
}

void ProgressMeter::Update(uint64_t done, uint64_t total) {
    if (!enabled_) return;
    const double elapsed = clock_() - start_;
    if (elapsed < delay_) return;
    // A last_ of -1 means nothing has been drawn yet, so the first draw after the delay is never
    // throttled.
    if (last_ >= 0 && elapsed - last_ < interval_) return;
    last_ = elapsed;
    std::string text = ProgressText(done, total, elapsed);
    const size_t len = text.size();
    if (len < width_) text.append(width_ - len, ' ');
    // width_ keeps the unpadded length. For example, after a 20-character line, a 15-character one
    // gets 5 spaces, and the next draw is then measured against 15.
    width_ = len;
    out_("\r" + text);
}

void ProgressMeter::Finish() {
    if (!enabled_ || width_ == 0) return;
    // The line is overwritten with spaces and the cursor goes back to its start. Resetting width_
    // makes Drawn() false, and a meter that never drew prints nothing here.
    out_("\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
}

double SteadySeconds() { return double(Utils::SteadyMs()) / 1000; }

}  // namespace Pack
