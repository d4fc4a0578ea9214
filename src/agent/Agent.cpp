// The agent's cycle: the timer's tick, the probe, the commands.
#include "agent/Agent.h"

#include <algorithm>

#include "agent/AgentParts.h"
#include "agent/FleetSchedule.h"
#include "setup/PackageInfo.h"
#include "util/KDebug.h"

namespace AU {

using namespace AgentProtocol;

Agent::Agent(const Setup::Program& program, const Seams& seams, const AgentStart& start)
    : program_(program),
      window_(seams.window),
      store_(seams.store),
      transport_(seams.transport),
      clock_(seams.clock),
      machine_(seams.machine) {
    if (start.sleepTicks >= 0) timerCount_ = int32_t(-start.sleepTicks);
    if (!start.transient.empty()) overrides_.Parse(start.transient);
    Log("CheckTestMode");
    QueryTestMode(true);
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    const int64_t delay = FirstProbeDelay(f.installed.ProbeSecondsInterval(), clock_.Random());
    firstProbeAt_ = clock_.Now() + delay;
    if (delay > 0) Debug("First probe of this run after " + std::to_string(delay) + " s");
}

// An event of the agent: its log and the debug output get the same line.
void Agent::Event(const std::string& text) {
    Log(text);
    Debug(text);
}
void Agent::Debug(const std::string& text) { dbg::WriteLn(std::to_string(machine_.ProcessId()) + " " + text); }

void Agent::ShowError(Descriptors& f, const std::string& text) {
    window_.ShowBox(Box::Error, KMsgBox::kOwnerWithHeading, text, f.Look(DescriptorKeys::kCaptionError));
}
void Agent::ShowAttention(Descriptors& f, KMsgBox::Owner owner, const std::string& text) {
    window_.ShowBox(Box::Attention, owner, text, f.Look(DescriptorKeys::kCaptionAttention));
}
bool Agent::Confirm(Descriptors& f, KMsgBox::Owner owner, const std::string& text) {
    return window_.ShowBox(Box::YesNo, owner, text, f.Look(DescriptorKeys::kCaptionConfirm));
}

// Test mode redirects where updates come from; the machine's values are read
// at most every 30 s, and at once before a probe.
bool Agent::QueryTestMode(bool forced) {
    const uint32_t now = clock_.Milliseconds();
    if (forced || !testQueried_ || now - testTick_ > 30000) {
        const TestModeValues v = machine_.ReadTestMode();
        testMode_ = TestModeHolds(v.mode, v.date, clock_.Today());
        testLocation_ = v.location;
        // any program of the user can write there: the values are not taken
        if (forced && v.userValuesPresent) Event("Test mode values under HKEY_CURRENT_USER are ignored");
    }
    testQueried_ = true;
    testTick_ = now;
    return testMode_;
}

// A failed descriptor fetch puts the next scheduled probe off: as long as a
// busy server (429, 503) asks in its Retry-After, else twice as long with each
// failure in a row; a fetch that worked ends the back-off.
void Agent::NoteProbeOutcome(Descriptors& f, bool fetched) {
    BackOff b;
    b.notBefore = f.installed.ProbeNotBefore();
    b.failures = f.installed.ProbeFailures();
    if (fetched) {
        if (b.failures == 0 && b.notBefore == 0) return;
        NoteProbeSuccess(b);
    } else {
        const InetHTTP::Reply reply = transport_.LastReply();
        const int64_t now = clock_.Now();
        // an HTTP date is in universal time
        const int64_t retryAfter = reply.status == 429 || reply.status == 503
                                       ? RetryAfterSeconds(reply.retryAfter, clock_.UnixNow())
                                       : -1;
        NoteProbeFailure(b, now, f.installed.ProbeSecondsInterval(), retryAfter, clock_.Random());
        Event("Probe failed (" + std::to_string(b.failures) + " in a row" +
              (retryAfter >= 0 ? ", the server asked to retry after " + std::to_string(retryAfter) + " s" : "") +
              "): no scheduled probe for " + std::to_string(b.notBefore - now) + " s");
    }
    f.installed.SetProbeBackOff(b.notBefore, b.failures);
}

// One probe: the published descriptor is fetched and the offer it makes
// taken (an update or an inform page); a check the user asked for ends with
// a box that says what came of it.
void Agent::Shot() {
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    Debug("Fire  " + clock_.NowText());
    QueryTestMode(true);
    bool done = false;
    agentState_ = AgentState::FetchingDescriptor;
    window_.Notify(kNotifyDescriptorFetch, kBegins);
    std::string error;
    Fetched descriptor;
    const bool fetched = Fetch(Own().PackageItem(Records::kInfoFolder), store_.PublishedPath(), kInfo, error, descriptor);
    window_.Notify(kNotifyDescriptorFetch, kEnds);
    f.installed.SetProbeSecondsLast(clock_.Now());
    NoteProbeOutcome(f, fetched);
    if (OkToPerform(f, fetched)) {
        done = true;
        f.installed.SetReAskSecondsLast(clock_.Now());
        f.installed.SetStamp(f.published.Stamp());
        if (f.published.AutoInform()) PerformInform();
        else if (PerformUpdate()) RestartAgent();
    }
    if (checkLevel_ != CheckLevel::UserCheck) return;
    clock_.Wait(1000);
    window_.Hide();
    if (done) return;
    const Result connected = transport_.Connected();
    const std::string connection = connected.Detail();
    Debug(std::string("TestMode=") + TF(testMode_) + " InternetConnected=" + TF(connected.Ok()));
    if (!testMode_ && !connected) {
        std::string text = f.installed.Text("s2");
        if (!connection.empty()) text += "<P><P>" + connection;
        ShowError(f, text);
    } else if (!testMode_ && !error.empty()) {
        ShowError(f, error);
    } else {
        std::string text = f.installed.Text("s21");
        if (machine_.DeveloperMode()) text += "<P><P>(" + std::to_string(lastOffer_) + " - " + lastOfferText_ + ")   ";
        ShowAttention(f, KMsgBox::kOwnerPlain, text);
    }
}

// Command 32: the published descriptor is fetched, and nothing else done.
void Agent::FetchDescriptorOnly() {
    dbg::WriteLn("-------------- JustDownloadInfoFile ---------------");
    infoOnly_ = false;
    window_.Notify(kNotifyDescriptorFetch, kBegins);
    std::string error;
    Fetched descriptor;
    Fetch(Own().PackageItem(Records::kInfoFolder), store_.PublishedPath(), kInfo, error, descriptor);
    window_.Notify(kNotifyDescriptorFetch, kEnds);
    agentState_ = AgentState::Idle;
}

// A check the user asked for (command 31 with 2) is made at this tick.
void Agent::TakeUserCheck() {
    if (checkLevel_ == CheckLevel::UserCheckRequested) checkLevel_ = CheckLevel::UserCheck;
    if (checkLevel_ == CheckLevel::UserCheck) timerCount_ = 0;
}

// wm_ShutDown and command 30 count the ticks down to the agent's end.
void Agent::CountDownToShutdown() {
    const int32_t ticks = window_.ShutdownTicks();
    if (ticks == 0) window_.Quit();
    if (ticks >= 0) window_.SetShutdownTicks(ticks - 1);
}

// Whether a probe is due (ShotStatus).
int Agent::ProbeDue() {
    QueryTestMode(false);
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    ShotInputs in;
    in.probeAllowed = probeAllowed_;
    in.checkNow = checkNow_;
    in.testMode = testMode_;
    in.interval = f.installed.ProbeSecondsInterval();
    in.last = f.installed.ProbeSecondsLast();
    in.now = clock_.Now();
    in.offset = InstallIntervalOffset(InstallNumber(f), in.interval);
    in.notBefore = std::max(f.installed.ProbeNotBefore(), testMode_ ? int64_t(0) : firstProbeAt_);
    const int status = ShotTime(in);
    checkNow_ = false;
    Debug("ShotTimeStatus=" + std::to_string(status));
    if (status == kProbeOncePerRun) probeAllowed_ = false;
    return status;
}

// Asks before the probe in a check the user started, or when the overrides
// say so; true to probe.
bool Agent::ProbeAgreed() {
    if (checkLevel_ != CheckLevel::UserCheck && !overrides_.AskBeforeChecking()) return true;
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    const std::string location = testMode_ ? testLocation_ : Own().PackageItem(Records::kInfoFolder);
    const std::string text = CheckNowText(f.installed.Text("s22"), f.installed.Text("s23"), f.installed.Text("s24"),
                                          location, testMode_, f.installed.ProgramName());
    return Confirm(f, KMsgBox::kOwnerPlain, text);
}

void Agent::Tick() {
    if (infoOnly_) return FetchDescriptorOnly();
    {
        // the boxes take the installed descriptor's font
        Descriptors f(store_, PublishedSnapshot(), overrides_);
        window_.SetBoxFont(f.installed.FontName(), f.installed.FontSize(), f.installed.CharSet());
    }
    agentState_ = AgentState::Idle;
    TakeUserCheck();
    CountDownToShutdown();
    ++timerCount_;
    Debug("AutoUpdateTimerCount=" + std::to_string(timerCount_));
    if (timerCount_ >= 1) {
        if (ProbeDue() != kNoProbe && ProbeAgreed()) Shot();
        if (checkLevel_ == CheckLevel::UserCheck) checkLevel_ = CheckLevel::Scheduled;
    }
    agentState_ = AgentState::Idle;
}

intptr_t Agent::Command(uintptr_t code, intptr_t argument) {
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    const int64_t value = int64_t(int32_t(argument));  // the 32-bit argument, sign-extended
    auto low = [](int64_t v) { return intptr_t(int32_t(uint32_t(uint64_t(v)))); };
    switch (code) {
        case kReadVersionOriginal: return low(f.installed.VersionOriginal());
        case kReadVersionNew: return low(f.published.VersionNew());
        case kReadAgentState: return intptr_t(agentState_);
        case kReadProbeInterval: return low(f.installed.ProbeSecondsInterval());
        case kReadReAskInterval: return low(f.installed.ReAskSecondsInterval());
        case kReadProbeLast: return low(f.installed.ProbeSecondsLast());
        case kReadReAskLast: return low(f.installed.ReAskSecondsLast());
        case kWriteProbeInterval: f.installed.SetProbeSecondsInterval(value); return 0;
        case kWriteReAskInterval: f.installed.SetReAskSecondsInterval(value); return 0;
        case kWriteProbeLast: f.installed.SetProbeSecondsLast(value); return 0;
        case kWriteReAskLast: f.installed.SetReAskSecondsLast(value); return 0;
        case kPerformUpdateCycle:
            checkNow_ = true;
            if (timerCount_ < 1) timerCount_ = 1;
            if (argument == kUserCheckArgument) checkLevel_ = CheckLevel::UserCheckRequested;
            return 0;
        case kJustDownloadInfoFile: infoOnly_ = true; return 0;
        default: break;
    }
    const int byte = AgentOverrides::ByteOfCommand(code);
    if (byte >= 0) overrides_.Set(byte, argument);
    return 0;
}

}  // namespace AU
