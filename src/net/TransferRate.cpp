/*
 * Builds the progress text and keeps a sliding window of the last five reads with their tick
 * times. The rate figure is recomputed at most every 500 ms; in between, the last figure is
 * reused.
 */
#include "net/TransferRate.h"


#include "util/SystemSource.h"
#include "util/UtilsText.h"

namespace {

// Truncated to 32 bits. The tick differences below still come out right across a wrap, through
// unsigned subtraction.
uint32_t SteadyTicks() { return uint32_t(Utils::SteadyMs()); }

}  // namespace

// For example, 4096 bytes over 500 ms gives 4096 / 0.5 / 1024 = 8.0 KB/s.
double KilobytesPerSecond(uint64_t bytes, uint32_t elapsedMs) {
    if (elapsedMs == 0) return 0.0;
    return double(bytes) / (double(elapsedMs) / 1000.0) / 1024.0;
}

TransferRate::TransferRate(bool kilobytes, bool megabytes, TickSource ticks)
    : kilobytes_(kilobytes), megabytes_(megabytes), ticks_(ticks ? ticks : SteadyTicks) {}

std::string TransferRate::ProgressText(int64_t total, int64_t received, uint32_t lastRead) {
    // 64-bit amounts: a setup above 2 GiB shows its size, not a negative one
    const int64_t t = total, r = received;
    const std::string amounts =
        megabytes_   ? Utils::SizeMB(r, 1, true) + "/" + Utils::SizeMB(t, 1, true) + " MB"
        : kilobytes_ ? Utils::SizeKB(r, 1, true) + "/" + Utils::SizeKB(t, 1, true) + " KB"
                     : Utils::IntText(r) + "/" + Utils::IntText(t) + " BytesArr";

    const uint32_t now = ticks_();
    for (int i = 0; i + 1 < kWindow; ++i) {
        times_[i] = times_[i + 1];
        bytes_[i] = bytes_[i + 1];
    }
    times_[kWindow - 1] = now;
    bytes_[kWindow - 1] = lastRead;
    const uint32_t elapsed = now - times_[0];
    uint64_t sum = 0;
    // Slot 0 is left out because its bytes came before its tick. Only the four reads after it fall
    // inside `elapsed`.
    for (int i = 1; i < kWindow; ++i) sum += bytes_[i];

    // times_[0] stays 0 until five calls have filled the window, so the first four calls show no
    // rate.
    if (times_[0] != 0 && elapsed != 0 && now - lastRateTick_ > 500) {
        lastRateTick_ = now;
        rate_ = Utils::FloatText(KilobytesPerSecond(sum, elapsed), 2, false);
    }
    if (rate_.empty()) return amounts;
    return amounts + "   -   " + rate_ + " KB/Sec";
}
