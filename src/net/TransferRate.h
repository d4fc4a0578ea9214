// The transfer-rate meter of a download: turns running byte counts into the
// progress text ("12/900 BytesArr", "750.0/1,500.0 KB", "1.5/200.0 MB") with a
// rate averaged over the last four reads.
#pragma once

#include <cstdint>
#include <string>

class TransferRate {
public:
    // Millisecond tick source; tests hand in their own clock.
    using TickSource = uint32_t (*)();

    TransferRate(bool kilobytes, bool megabytes, TickSource ticks = nullptr);

    // total (-1 when unknown) and received in bytes; lastRead is the size of
    // the read just made.
    std::string ProgressText(int64_t total, int64_t received, uint32_t lastRead);

    const std::string& RateText() const { return rate_; }

private:
    static constexpr int kWindow = 5;
    uint32_t times_[kWindow] = {};  // oldest first
    uint32_t bytes_[kWindow] = {};
    std::string rate_;
    uint32_t lastRateTick_ = 0;
    bool kilobytes_, megabytes_;
    TickSource ticks_;
};

// Where the rate figure comes from: bytes of four reads over the milliseconds
// they took, as kilobytes per second. In floating point, so a window shorter
// than a second gives a figure instead of a division by zero.
double KilobytesPerSecond(uint64_t bytes, uint32_t elapsedMs);
