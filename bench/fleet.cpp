// A model of a fleet on release day, run on the agent's own scheduling and
// rollout decisions (agent/FleetSchedule) with a simulated clock and no
// network: 100,000 installs, two thirds resident with an interval of 6 hours
// (their last probe anywhere in the 6 hours before midnight), one third
// probing at every start (one start a day, at logon around 9:00). A release
// at hour 2, offered to 10% of the fleet, 50% from hour 8 and everybody from
// hour 14; the server answers 503 with "Retry-After: 3600" from hour 3 to
// hour 4. It prints the descriptor's and the update file's requests and bytes
// per minute (peak and mean) with the agent's fleet features and without them
// (rollout, spreading, back-off and conditional requests switched off), and
// one summary line.
//   bench_fleet [INSTALLS]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "agent/FleetSchedule.h"

namespace {

constexpr int64_t kDay = 86400, kHour = 3600, kInterval = 6 * kHour;
constexpr int64_t kDescriptorBytes = 1500, kNotModifiedBytes = 250, kBusyBytes = 250, kUpdateBytes = 50ll << 20;
constexpr int64_t kRelease = 2 * kHour, kOutageFrom = 3 * kHour, kOutageTo = 4 * kHour;

// The descriptor's version (changes at the release and at each rollout step)
// and the share of the fleet it offers the update to.
int DescriptorVersion(int64_t t) { return t < kRelease ? 0 : t < 8 * kHour ? 1 : t < 14 * kHour ? 2 : 3; }
int RolloutPercent(int64_t t, bool features) {
    if (t < kRelease) return 0;
    if (!features) return 100;
    return t < 8 * kHour ? 10 : t < 14 * kHour ? 50 : 100;
}

struct Install {
    int number = 0;
    bool everyStart = false;
    int64_t next = -1;       // the next probe (seconds of the day), -1 none
    int seenVersion = -1;    // the descriptor version it last fetched
    bool updated = false;
    AU::BackOff backOff;
};

struct PerMinute {
    std::vector<int64_t> descriptorRequests = std::vector<int64_t>(kDay / 60), descriptorBytes = descriptorRequests,
                         updateRequests = descriptorRequests, updateBytes = descriptorRequests;
};

struct Result {
    PerMinute m;
    int64_t updated = 0;
};

Result Run(int installs, bool features, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> logon(9.0 * kHour, 0.5 * kHour);
    std::vector<Install> fleet(static_cast<size_t>(installs));
    for (Install& i : fleet) {
        i.number = AU::InstallNumberOf(u(rng));
        i.everyStart = u(rng) < 1.0 / 3;
        if (i.everyStart) {
            const int64_t start = std::clamp<int64_t>(int64_t(logon(rng)), 7 * kHour, 11 * kHour);
            i.next = start;  // (an agent that probes at every start does not wait)
        } else {
            const int64_t last = -int64_t(u(rng) * double(kInterval));
            i.next = last + kInterval + (features ? AU::InstallIntervalOffset(i.number, kInterval) : 0);
            if (i.next < 0) i.next = 0;
        }
    }
    Result r;
    // events in time order: a heap of (time, install)
    using Event = std::pair<int64_t, size_t>;
    std::vector<Event> heap;
    for (size_t k = 0; k < fleet.size(); ++k)
        if (fleet[k].next >= 0) heap.push_back({fleet[k].next, k});
    auto later = [](const Event& a, const Event& b) { return a.first > b.first; };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const auto [t, k] = heap.back();
        heap.pop_back();
        if (t >= kDay) continue;
        Install& i = fleet[k];
        const size_t minute = size_t(t / 60);
        ++r.m.descriptorRequests[minute];
        int64_t nextAt = -1;
        const bool outage = t >= kOutageFrom && t < kOutageTo;
        if (outage) {
            r.m.descriptorBytes[minute] += kBusyBytes;
            if (features) {
                AU::NoteProbeFailure(i.backOff, t, i.everyStart ? 0 : kInterval, 3600, u(rng));
                nextAt = i.backOff.notBefore;
            } else if (!i.everyStart) {
                nextAt = t + kInterval;
            }
        } else {
            // a conditional request: an unchanged descriptor is answered 304
            const int version = DescriptorVersion(t);
            r.m.descriptorBytes[minute] += features && version == i.seenVersion ? kNotModifiedBytes : kDescriptorBytes;
            i.seenVersion = version;
            if (features) AU::NoteProbeSuccess(i.backOff);
            if (!i.updated && t >= kRelease && AU::InRollout(i.number, RolloutPercent(t, features), false, true)) {
                i.updated = true;
                ++r.updated;
                ++r.m.updateRequests[minute];
                r.m.updateBytes[minute] += kUpdateBytes;
            }
            if (!i.everyStart)
                nextAt = t + kInterval + (features ? AU::InstallIntervalOffset(i.number, kInterval) : 0);
        }
        if (nextAt >= 0 && nextAt < kDay) {
            heap.push_back({nextAt, k});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    return r;
}

int64_t Peak(const std::vector<int64_t>& v) { return *std::max_element(v.begin(), v.end()); }
double Mean(const std::vector<int64_t>& v) {
    double s = 0;
    for (int64_t x : v) s += double(x);
    return s / double(v.size());
}
int64_t Sum(const std::vector<int64_t>& v) {
    int64_t s = 0;
    for (int64_t x : v) s += x;
    return s;
}

void Print(const char* what, const Result& r) {
    std::printf("%s: %lld installs updated\n", what, (long long)r.updated);
    std::printf("  descriptor: requests/min peak %lld mean %.1f; bytes/min peak %lld mean %.0f; bytes/day %lld\n",
                (long long)Peak(r.m.descriptorRequests), Mean(r.m.descriptorRequests),
                (long long)Peak(r.m.descriptorBytes), Mean(r.m.descriptorBytes), (long long)Sum(r.m.descriptorBytes));
    std::printf("  update file: downloads/min peak %lld mean %.1f; MB/min peak %.0f mean %.0f\n",
                (long long)Peak(r.m.updateRequests), Mean(r.m.updateRequests),
                double(Peak(r.m.updateBytes)) / 1048576, Mean(r.m.updateBytes) / 1048576);
}

}  // namespace

int main(int argc, char** argv) {
    const int installs = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::printf("fleet model: %d installs, one day, release at hour 2, rollout 10%% -> 50%% (hour 8) -> 100%% "
                "(hour 14), 503 + Retry-After: 3600 from hour 3 to 4\n",
                installs);
    const Result with = Run(installs, true, 7), without = Run(installs, false, 7);
    Print("with the fleet features", with);
    Print("without them", without);
    std::printf("fleet: peak update downloads per minute %lld (%lld without spreading), descriptor bytes per day "
                "%lld (%lld without conditional requests and back-off)\n",
                (long long)Peak(with.m.updateRequests), (long long)Peak(without.m.updateRequests),
                (long long)Sum(with.m.descriptorBytes), (long long)Sum(without.m.descriptorBytes));
    return 0;
}
