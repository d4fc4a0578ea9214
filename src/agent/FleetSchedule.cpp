/*
 * Parses HTTP dates and Retry-After values into seconds, keeps a probe's back-off, and spreads one
 * install's probes and rollout share by its install number. RetryAfterSeconds gives the retryAfter
 * that NoteProbeFailure takes; NoteProbeFailure and NoteProbeSuccess are the functions here that
 * change a BackOff. InstallNumberOf makes the number that InstallIntervalOffset and InRollout
 * take.
 */
#include "agent/FleetSchedule.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace AU {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years start in March so the leap day falls last, and 400-year eras hold 146097 days;
    // 1970-01-01 gives era 4, yoe 369, doy 306, doe 135080 and so 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

int MonthOf(const std::string& name) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() != 3) return 0;
    std::string low = name;
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (low == kMonths[i]) return i + 1;
    return 0;
}

// Splits on blanks, commas and "-" (the date's separators) and ":" (the time's).
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == ',' || c == '-' || c == ':' || c == '\t') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

bool Number(const std::string& s, int64_t& v, size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

}  // namespace

int64_t HttpDateSeconds(const std::string& text) {
    const std::vector<std::string> w = Words(text);
    int64_t day = 0, year = 0, h = 0, mi = 0, s = 0;
    int month = 0;
    if (w.size() == 8 && (w[7] == "GMT" || w[7] == "UTC")) {
        // "Sun, 06 Nov 1994 08:49:37 GMT" and "Sunday, 06-Nov-94 08:49:37 GMT"
        month = MonthOf(w[2]);
        if (!Number(w[1], day, 2) || !Number(w[3], year, 4) || !Number(w[4], h, 2) || !Number(w[5], mi, 2) ||
            !Number(w[6], s, 2))
            return -1;
        // Two-digit years 00 to 69 are 2000 to 2069 and 70 to 99 the 1900s: 94 gives 1994.
        if (w[3].size() == 2) year += year < 70 ? 2000 : 1900;
    } else if (w.size() == 7) {
        // "Sun Nov  6 08:49:37 1994"
        month = MonthOf(w[1]);
        if (!Number(w[2], day, 2) || !Number(w[3], h, 2) || !Number(w[4], mi, 2) || !Number(w[5], s, 2) ||
            !Number(w[6], year, 4))
            return -1;
    } else {
        return -1;
    }
    // Seconds up to 60 let a leap second through; years before 1970 are refused, so a result is
    // never negative.
    if (month == 0 || day < 1 || day > 31 || h > 23 || mi > 59 || s > 60 || year < 1970) return -1;
    // Sun, 06 Nov 1994 08:49:37 GMT gives 9075 days times 86400 plus 31777: 784111777.
    return DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + h * 3600 + mi * 60 + s;
}

int64_t RetryAfterSeconds(const std::string& value, int64_t now) {
    size_t a = 0, b = value.size();
    while (a < b && (value[a] == ' ' || value[a] == '\t')) ++a;
    while (b > a && (value[b - 1] == ' ' || value[b - 1] == '\t' || value[b - 1] == '\r')) --b;
    const std::string v = value.substr(a, b - a);
    if (v.empty()) return -1;
    int64_t seconds = 0;
    // Up to 12 digits are a delay; anything else must be a date, and a date already passed gives
    // 0.
    if (!Number(v, seconds, 12)) {
        const int64_t at = HttpDateSeconds(v);
        if (at < 0) return -1;
        seconds = std::max<int64_t>(0, at - now);
    }
    return std::min(seconds, kMaxBackOffSeconds);
}

void NoteProbeFailure(BackOff& b, int64_t now, int64_t interval, int64_t retryAfter, double random) {
    ++b.failures;
    if (retryAfter >= 0) {
        b.notBefore = now + std::min(retryAfter, kMaxBackOffSeconds);
        return;
    }
    // (an agent that probes once per start waits at least a minute)
    int64_t wait = interval > 0 ? interval : 60;
    // Interval 3600 at the third failure doubles twice to 14400; the loop stops once the cap is
    // reached, so the product cannot overflow.
    for (int32_t i = 1; i < b.failures && wait < kMaxBackOffSeconds; ++i) wait *= 2;
    wait = std::min(wait, kMaxBackOffSeconds);
    // The factor lies in [0.9, 1.1): random 0.5 keeps the wait, and notBefore can pass the cap by
    // up to 10%.
    const double jitter = 0.9 + 0.2 * std::min(std::max(random, 0.0), 0.999999);
    b.notBefore = now + int64_t(double(wait) * jitter);
}

void NoteProbeSuccess(BackOff& b) { b = BackOff(); }

int64_t InstallIntervalOffset(int installNumber, int64_t interval) {
    if (interval <= 0) return 0;
    const int n = std::min(std::max(installNumber, 0), kInstallNumbers - 1);
    // interval / 10 is divided first in integers: interval 86400 and install 5000 give 8640 x 5000
    // / 10000, 4320 seconds.
    return int64_t(double(interval / 10) * n / kInstallNumbers);
}

int64_t FirstProbeDelay(int64_t interval, double random) {
    // Interval 3600 gives a span of 360; 86400 would give 8640, capped to 900, and random 0.5 then
    // waits 450.
    const int64_t span = interval <= 0 ? 0 : std::min(interval / 10, kMaxFirstProbeDelay);
    return int64_t(double(span) * std::min(std::max(random, 0.0), 0.999999));
}

bool InRollout(int installNumber, int percent, bool userCheck, bool includeManual) {
    if (userCheck && !includeManual) return true;
    // Percent is clamped to 0..100 and times 100: 25 takes installs 0 to 2499, 0 takes none.
    return installNumber < std::min(std::max(percent, 0), 100) * (kInstallNumbers / 100);
}

int InstallNumberOf(double random) {
    return std::min(kInstallNumbers - 1, int(std::min(std::max(random, 0.0), 0.999999) * kInstallNumbers));
}

}  // namespace AU
