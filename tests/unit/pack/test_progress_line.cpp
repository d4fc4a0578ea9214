// The builder's progress line: its text and how often it is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgressLine.h"

namespace {

// The byte unit used to build sizes and totals; 12 * kMiB is 12582912 bytes.
constexpr uint64_t kMiB = 1024 * 1024;

TEST(ProgressLine, SizeText) {
    EXPECT_EQ(Pack::SizeText(0), "0 B");
    EXPECT_EQ(Pack::SizeText(1023), "1023 B");
    EXPECT_EQ(Pack::SizeText(1024), "1.0 KiB");
    EXPECT_EQ(Pack::SizeText(1536), "1.5 KiB");
    EXPECT_EQ(Pack::SizeText(12 * kMiB), "12.0 MiB");
    // 1048575 bytes is 1023.999 KiB, which would print as 1024.0 at one decimal, so the expected
    // text requires moving up to MiB whenever the rounded figure reaches 1024.
    EXPECT_EQ(Pack::SizeText(kMiB - 1), "1.0 MiB");  // not "1024.0 KiB"
    EXPECT_EQ(Pack::SizeText(3584 * kMiB), "3.5 GiB");
}

TEST(ProgressLine, DurationText) {
    EXPECT_EQ(Pack::DurationText(0), "0:00");
    EXPECT_EQ(Pack::DurationText(6), "0:06");
    EXPECT_EQ(Pack::DurationText(59.2), "1:00");  // rounded up
    EXPECT_EQ(Pack::DurationText(754), "12:34");
    EXPECT_EQ(Pack::DurationText(3723), "1:02:03");
    EXPECT_EQ(Pack::DurationText(-5), "0:00");
}

TEST(ProgressLine, Text) {
    // The third argument acts as elapsed seconds: 12 MiB in 2 s gives 6.0 MiB/s, and the remaining
    // 36 MiB at that rate takes 6 s, shown as 0:06.
    EXPECT_EQ(Pack::ProgressText(12 * kMiB, 48 * kMiB, 2.0), "12.0 MiB of 48.0 MiB  6.0 MiB/s  0:06 left");
    EXPECT_EQ(Pack::ProgressText(48 * kMiB, 48 * kMiB, 4.0), "48.0 MiB of 48.0 MiB  12.0 MiB/s  0:00 left");
    // total unknown: no "of", no time left
    EXPECT_EQ(Pack::ProgressText(5 * kMiB, 0, 2.0), "5.0 MiB  2.5 MiB/s");
    // no rate yet
    EXPECT_EQ(Pack::ProgressText(0, 48 * kMiB, 1.5), "0 B of 48.0 MiB");
    // Zero elapsed time gives no rate, just as zero bytes done does on the line above.
    EXPECT_EQ(Pack::ProgressText(kMiB, 48 * kMiB, 0), "1.0 MiB of 48.0 MiB");
    // 1 MiB/s with 90 MiB to go
    EXPECT_EQ(Pack::ProgressText(10 * kMiB, 100 * kMiB, 10.0), "10.0 MiB of 100.0 MiB  1.0 MiB/s  1:30 left");
}

// A settable clock plus a record of every string the meter writes; the meter gets a 1.0 s start
// delay and a 0.25 s redraw interval.
struct FakeTerminal {
    double now = 100;
    std::vector<std::string> writes;
    Pack::ProgressMeter Meter(bool enabled) {
        return Pack::ProgressMeter(
            enabled, [this](const std::string& s) { writes.push_back(s); }, [this] { return now; }, 1.0, 0.25);
    }
};

// The meter is created at now = 100, so its delay is measured from there.
TEST(ProgressMeter, WaitsForTheDelayThenLimitsTheRate) {
    FakeTerminal t;
    Pack::ProgressMeter m = t.Meter(true);
    t.now = 100.5;
    m.Update(kMiB, 8 * kMiB);
    EXPECT_TRUE(t.writes.empty());
    EXPECT_FALSE(m.Drawn());
    t.now = 101.0;
    m.Update(2 * kMiB, 8 * kMiB);
    ASSERT_EQ(t.writes.size(), 1u);
    // One second after creation, 2 MiB done gives 2.0 MiB/s and 6 MiB left gives 3 s; the leading
    // carriage return redraws over the same line.
    EXPECT_EQ(t.writes[0], "\r2.0 MiB of 8.0 MiB  2.0 MiB/s  0:03 left");
    t.now = 101.1;
    m.Update(3 * kMiB, 8 * kMiB);
    EXPECT_EQ(t.writes.size(), 1u);  // within the interval
    t.now = 101.3;
    // 0.3 s since the draw at 101.0 exceeds the 0.25 s interval, so this update is drawn.
    m.Update(4 * kMiB, 8 * kMiB);
    ASSERT_EQ(t.writes.size(), 2u);
    EXPECT_EQ(t.writes[1].substr(0, 10), "\r4.0 MiB o");
}

TEST(ProgressMeter, ShorterLineCoversTheLongerOneAndFinishWipesIt) {
    FakeTerminal t;
    Pack::ProgressMeter m = t.Meter(true);
    t.now = 102;
    m.Update(10 * kMiB, 100 * kMiB);  // "10.0 MiB of 100.0 MiB  5.0 MiB/s  0:18 left"
    ASSERT_EQ(t.writes.size(), 1u);
    const size_t first = t.writes[0].size();
    t.now = 112;
    m.Update(0, 0);  // "0 B"
    ASSERT_EQ(t.writes.size(), 2u);
    // first counts the carriage return, so first - 1 is the old visible width, and the 3
    // characters of "0 B" are subtracted to get the padding.
    EXPECT_EQ(t.writes[1], "\r0 B" + std::string(first - 1 - 3, ' '));
    m.Finish();
    ASSERT_EQ(t.writes.size(), 3u);
    EXPECT_EQ(t.writes[2], "\r   \r");  // the width of the last line
    EXPECT_FALSE(m.Drawn());
    // With nothing left on screen, a second Finish writes nothing.
    m.Finish();
    EXPECT_EQ(t.writes.size(), 3u);
}

TEST(ProgressMeter, DisabledOrShortRunsDrawNothing) {
    FakeTerminal t;
    Pack::ProgressMeter off = t.Meter(false);
    t.now = 200;
    // Even past the start delay, a disabled meter writes nothing.
    off.Update(kMiB, 2 * kMiB);
    off.Finish();
    EXPECT_TRUE(t.writes.empty());

    t.now = 300;
    Pack::ProgressMeter quick = t.Meter(true);
    // At 0.9 s the run is still inside the 1.0 s delay, so nothing is drawn and Finish has nothing
    // to wipe.
    t.now = 300.9;
    quick.Update(kMiB, kMiB);
    quick.Finish();
    EXPECT_TRUE(t.writes.empty());
}

}  // namespace
