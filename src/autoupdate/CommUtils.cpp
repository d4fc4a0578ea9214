/*
 * Formats download progress as the received and total amounts in MB, KB or bytes, followed by a
 * rate in KB per second. Each ProgressText call shifts a window of tick times and read sizes by
 * one slot. The rate is measured across that window and refreshed at most every 500 ms; between
 * refreshes the last rate text is shown again.
 */
#include "autoupdate/CommUtils.h"

#include <chrono>
#include <cstdio>

#include "util/UtilsText.h"

namespace {

uint32_t SteadyTicks() {
    using namespace std::chrono;
    // The tick is truncated to 32 bits. Differences between ticks are taken with unsigned
    // subtraction, so they stay correct across a wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

double KilobytesPerSecond(uint64_t bytes, uint32_t elapsedMs) {
    if (elapsedMs == 0) return 0.0;
    // For example, 2,048,000 bytes in 1000 ms gives 2000 KB per second.
    return double(bytes) / (double(elapsedMs) / 1000.0) / 1024.0;
}

TBytesRate::TBytesRate(bool kilobytes, bool megabytes, TickSource ticks)
    : kilobytes_(kilobytes), megabytes_(megabytes), ticks_(ticks ? ticks : SteadyTicks) {}

std::string TBytesRate::ProgressText(int64_t total, int64_t received, uint32_t lastRead) {
    // 64-bit amounts: a setup above 2 GiB shows its size, not a negative one
    const int64_t t = total, r = received;
    char buf[160];
    if (megabytes_)
        std::snprintf(buf, sizeof buf, "%s/%s MB", Utils::SizeMB(r, 1, true).c_str(), Utils::SizeMB(t, 1, true).c_str());
    else if (kilobytes_)
        std::snprintf(buf, sizeof buf, "%s/%s KB", Utils::SizeKB(r, 1, true).c_str(), Utils::SizeKB(t, 1, true).c_str());
    else
        std::snprintf(buf, sizeof buf, "%lld/%lld BytesArr", (long long)r, (long long)t);
    const std::string amounts = buf;

    const uint32_t now = ticks_();
    for (int i = 0; i + 1 < kWindow; ++i) {
        times_[i] = times_[i + 1];
        bytes_[i] = bytes_[i + 1];
    }
    times_[kWindow - 1] = now;
    bytes_[kWindow - 1] = lastRead;
    const uint32_t elapsed = now - times_[0];
    uint64_t sum = 0;
    // bytes_[0] was read up to times_[0], so only the later reads fall within the span from
    // times_[0] to now.
    for (int i = 1; i < kWindow; ++i) sum += bytes_[i];

    // No rate is computed while the oldest slot still holds a zero tick.
    if (times_[0] != 0 && elapsed != 0 && now - lastRateTick_ > 500) {
        lastRateTick_ = now;
        std::snprintf(buf, sizeof buf, "%.2f", KilobytesPerSecond(sum, elapsed));
        rate_ = buf;
    }
    if (rate_.empty()) return amounts;
    return amounts + "   -   " + rate_ + " KB/Sec";
}
