// How one install's probes are spread over time, and how it backs off a
// server that asks it to: the decisions a fleet of agents makes, free of
// Windows, so that a model of many installs runs the same code.
#pragma once

#include <cstdint>
#include <string>

namespace AU {

constexpr int64_t kMaxBackOffSeconds = 24 * 3600;
constexpr int64_t kMaxFirstProbeDelay = 15 * 60;
constexpr int kInstallNumbers = 10000;  // install numbers are 0..9999

// Seconds since 1970 of an HTTP date (IMF-fixdate "Sun, 06 Nov 1994
// 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT" or asctime "Sun Nov
// 6 08:49:37 1994"); -1 when the text is none of them.
int64_t HttpDateSeconds(const std::string& text);

// A "Retry-After" value (delta seconds or an HTTP date) as seconds from now,
// capped at 24 hours; 0 for a date that has passed; -1 when absent or not
// understood.
int64_t RetryAfterSeconds(const std::string& value, int64_t now);

// The probe's back-off, kept with the agent's per-user state.
struct BackOff {
    int64_t notBefore = 0;  // no scheduled probe before this clock second (0: none)
    int32_t failures = 0;   // descriptor fetches failed in a row
};

// A descriptor fetch failed. With the server's Retry-After (0 or more
// seconds) the next scheduled probe waits that long; without, the wait
// doubles from the interval (at least a minute) with each failure in a row, up
// to 24 hours, give or take 10% (random in [0, 1)).
void NoteProbeFailure(BackOff& b, int64_t now, int64_t interval, int64_t retryAfter, double random);
// A fetch succeeded: the schedule is the interval's again.
void NoteProbeSuccess(BackOff& b);

// A fixed offset of up to 10% of the interval, the same for one install at
// every start, so installs that started together drift apart.
int64_t InstallIntervalOffset(int installNumber, int64_t interval);

// How long the first probe after a start waits (beyond /DELAY): a random part
// of 10% of the interval, at most 15 minutes (none for an agent that probes
// at every start, interval 0: a user who starts the product to get the
// update is not kept waiting).
int64_t FirstProbeDelay(int64_t interval, double random);

// Whether an install takes an update offered to `percent` of the fleet: its
// number is below percent x 100. A check the user asked for is held to the
// rollout too, unless the publisher leaves manual checks out of it
// (includeManual false): then the user's check takes the update.
bool InRollout(int installNumber, int percent, bool userCheck, bool includeManual);

// A new install number from a random value in [0, 1).
int InstallNumberOf(double random);

}  // namespace AU
