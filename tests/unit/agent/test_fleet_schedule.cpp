// The fleet's schedule: Retry-After, back-off, spreading and rollout.
#include <gtest/gtest.h>

#include "agent/Descriptors.h"
#include "agent/FleetSchedule.h"

// HttpDateSeconds turns three spellings of the same moment into one epoch second: comma with a
// four-digit year, hyphens with a two-digit year, and the form with no comma and the year last. An
// unknown month, an hour of 25, a zone other than GMT, a date without a time, or empty text all
// give -1.
TEST(FleetSchedule, HttpDates) {
    const struct {
        const char* text;
        int64_t want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Mon, 14 Dec 2026 06:00:00 GMT", 1797228000},
        {"Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
        {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 25:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37 CET", -1},
        {"06 Nov 1994", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(AU::HttpDateSeconds(c.text), c.want) << c.text;
}

// RetryAfterSeconds accepts either whole seconds, with surrounding blanks and a trailing CR
// ignored, or an HTTP date measured from now. Both are capped at 86400. A date already past gives
// 0, and a sign, a fraction or a word gives -1.
TEST(FleetSchedule, RetryAfter) {
    // The date rows differ from now by whole hours, so 07:00 on the same day gives 3600 and four
    // days ahead exceeds the cap.
    const int64_t now = 1797228000;  // Mon, 14 Dec 2026 06:00:00 GMT
    const struct {
        const char* value;
        int64_t want;
    } cases[] = {
        {"60", 60},
        {" 120 \r", 120},
        {"0", 0},
        {"86400", 86400},
        {"999999", 86400},                          // capped at a day
        {"Mon, 14 Dec 2026 07:00:00 GMT", 3600},     // a date an hour ahead
        {"Mon, 14 Dec 2026 05:00:00 GMT", 0},        // passed
        {"Fri, 18 Dec 2026 06:00:00 GMT", 86400},    // capped
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(AU::RetryAfterSeconds(c.value, now), c.want) << c.value;
}

// In NoteProbeFailure, -1 as the fourth argument means the server gave no delay. The last argument
// is a random fraction: 0.5 gives no jitter, 0.0 gives -10% and a value just below 1 gives +10%.
TEST(FleetSchedule, BackOffDoublesObeysTheServerAndResets) {
    AU::BackOff b;
    const int64_t now = 1000000, interval = 3600;
    // without Retry-After: interval, then twice, four times, ... up to a day, +-10%
    const int64_t want[] = {3600, 7200, 14400, 28800, 57600, 86400, 86400};
    for (int64_t w : want) {
        AU::NoteProbeFailure(b, now, interval, -1, 0.5);
        EXPECT_EQ(b.notBefore - now, w) << "failure " << b.failures;
    }
    AU::NoteProbeFailure(b, now, interval, -1, 0.0);
    // At the cap, a fraction of 0.0 gives 86400 * 9 / 10 = 77760, the low edge of the jitter.
    EXPECT_EQ(b.notBefore - now, 86400 * 9 / 10);
    AU::NoteProbeFailure(b, now, interval, -1, 0.999999);
    // The tolerance is needed because a fraction just below 1 lands a little short of 86400 * 1.1
    // = 95040.
    EXPECT_NEAR(double(b.notBefore - now), 86400 * 1.1, 2.0);
    // the server's word counts, capped
    AU::NoteProbeFailure(b, now, interval, 60, 0.5);
    EXPECT_EQ(b.notBefore, now + 60);
    AU::NoteProbeFailure(b, now, interval, 10 * 86400, 0.5);
    EXPECT_EQ(b.notBefore, now + 86400);
    // NoteProbeSuccess clears both the deadline and the failure count, so the next failure starts
    // from the interval again.
    AU::NoteProbeSuccess(b);
    EXPECT_EQ(b.notBefore, 0);
    EXPECT_EQ(b.failures, 0);
    // an agent that probes at every start (interval 0) still waits a minute;
    // a short interval is doubled from itself
    AU::NoteProbeFailure(b, now, 0, -1, 0.5);
    EXPECT_EQ(b.notBefore - now, 60);
    AU::NoteProbeSuccess(b);
    // The second failure gives 2 * 5 = 10, so the one-minute floor applies only to an interval of
    // 0, not to a short one.
    AU::NoteProbeFailure(b, now, 5, -1, 0.5);
    AU::NoteProbeFailure(b, now, 5, -1, 0.5);
    EXPECT_EQ(b.notBefore - now, 10);
}

TEST(FleetSchedule, SpreadAndRollout) {
    // InstallIntervalOffset gives each install number a fixed offset in [0, interval / 10): for
    // 21600 that is 0 to 2159. The last number, 9999, lands on 2159, and an interval of 0 gives 0.
    for (int n : {0, 1, 4999, 9999}) {
        const int64_t off = AU::InstallIntervalOffset(n, 21600);
        EXPECT_GE(off, 0);
        EXPECT_LT(off, 2160);
        EXPECT_EQ(off, AU::InstallIntervalOffset(n, 21600)) << "fixed per install";
    }
    EXPECT_EQ(AU::InstallIntervalOffset(9999, 21600), 2159);
    EXPECT_EQ(AU::InstallIntervalOffset(5000, 0), 0);
    EXPECT_EQ(AU::FirstProbeDelay(21600, 0.0), 0);
    // FirstProbeDelay spreads the fraction over the smaller of 10% of the interval and 900
    // seconds. For 21600 the window is 900, so 0.5 gives 450. For 3600 the window is 360, so 0.5
    // gives 180. An interval of 0 leaves no window.
    EXPECT_EQ(AU::FirstProbeDelay(21600, 0.5), 900 / 2);          // 10% of 6 h is above 15 min
    EXPECT_EQ(AU::FirstProbeDelay(3600, 0.5), 180);               // 10% of an hour
    EXPECT_EQ(AU::FirstProbeDelay(0, 0.999999), 0);               // at every start: none
    EXPECT_EQ(AU::InstallNumberOf(0.0), 0);
    EXPECT_EQ(AU::InstallNumberOf(0.99999999), 9999);
    // With 10%, numbers 0 to 999 are in and 1000 is out. Percents below 0 act as 0 and those above
    // 100 act as 100. A user-started check skips the percentage only when includeManual is false.
    const struct {
        int number, percent;
        bool user, includeManual, want;
    } cases[] = {
        {0, 0, false, true, false},     {9999, 100, false, true, true}, {999, 10, false, true, true},
        {1000, 10, false, true, false}, {1000, 10, true, true, false},  {1000, 10, true, false, true},
        {0, -5, false, true, false},    {9999, 250, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AU::InRollout(c.number, c.percent, c.user, c.includeManual), c.want)
            << c.number << " " << c.percent << " " << c.user << " " << c.includeManual;
}

TEST(FleetSchedule, ValidatorsKeepTheirQuotes) {
    // The hex round trip keeps validators byte for byte, quotes and the W/ prefix included.
    // FromHex gives empty text for an odd length or a non-hex digit.
    for (const std::string v : {"\"5f2b-1a0\"", "W/\"x\"", "", "Mon, 14 Dec 2026 06:00:00 GMT"})
        EXPECT_EQ(AU::InstalledDescriptor::FromHex(AU::InstalledDescriptor::ToHex(v)), v);
    EXPECT_EQ(AU::InstalledDescriptor::FromHex("4"), "");
    EXPECT_EQ(AU::InstalledDescriptor::FromHex("zz"), "");
}
