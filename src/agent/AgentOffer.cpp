// What the agent makes of the published descriptor: whether its offer is
// taken (GetOkToPerformAU's steps, the staged rollout, the size where the
// file lies).
#include "agent/Agent.h"
#include "agent/AgentParts.h"
#include "agent/FleetSchedule.h"

namespace AU {

// This install's number for staged rollouts: made once, kept with the user's state.
int Agent::InstallNumber(Descriptors& f) {
    if (installNumber_ >= 0) return installNumber_;
    int n = f.installed.InstallNumber();
    if (n < 0 || n >= kInstallNumbers) {
        n = InstallNumberOf(clock_.Random());
        f.installed.SetInstallNumber(n);
    }
    return installNumber_ = n;
}

// The first key the offer needs that the descriptor lacks; empty when all are there.
std::string Agent::MissingKey(bool inform) {
    for (const IniKey& k : RequiredPublishedKeys(inform))
        if (!PublishedSnapshot().Has(k.section, k.key)) return std::string(k.section) + "\\" + k.key;
    return "";
}

// A staged release: only the installs whose number is inside its share take it.
bool Agent::InRollout(Descriptors& f, int earlyCode) {
    const int number = InstallNumber(f), percent = f.published.RolloutPercent();
    const bool userCheck = checkLevel_ == AgentProtocol::CheckLevel::UserCheck;
    if (AU::InRollout(number, percent, userCheck, f.published.RolloutIncludesManualChecks())) return true;
    const std::string text = "Not in this update's rollout (install " + std::to_string(number) + ", RolloutPercent " +
                             std::to_string(percent) + ")";
    Event(text);
    lastOffer_ = earlyCode;
    lastOfferText_ = text;
    return false;
}

bool Agent::OkToPerform(Descriptors& f, bool fetched) {
    OfferInputs in;
    const bool inform = f.published.AutoInform();
    if (fetched) {
        const std::string missing = MissingKey(inform);
        if (!missing.empty()) {
            Log("Published descriptor without " + missing + ": nothing is offered");
            fetched = false;
        }
    }
    in.fetched = fetched;
    in.versionOriginal = f.installed.VersionOriginal();
    in.installedStamp = f.installed.Stamp();
    in.versionNew = f.published.VersionNew();
    in.publishedStamp = f.published.Stamp();
    in.now = clock_.Now();
    in.reAskLast = f.installed.ReAskSecondsLast();
    in.reAskInterval = f.installed.ReAskSecondsInterval();
    in.userCheck = checkLevel_ == AgentProtocol::CheckLevel::UserCheck;
    in.validVersions = f.published.ValidVersions();
    in.expectedSize = inform ? f.published.SizeOfInformFile() : f.published.SizeOfUpdateFile();
    const std::string offered = inform ? f.published.NameOfInformFile() : f.published.NameOfUpdateFile();
    const std::string name = SafeFileName(offered);
    const std::string location = testMode_ ? testLocation_ : f.published.DownloadUrlUpdate();
    std::string tried;
    // the size is asked only once the earlier tests have passed
    OfferInputs early = in;
    early.expectedSize = 1, early.actualSize = 1;
    std::string text;
    const int earlyCode = GetOkToPerformAU(early, text);
    if (earlyCode >= kOfferSizeMismatch && !inform && !InRollout(f, earlyCode)) return false;
    if (earlyCode >= kOfferSizeMismatch) {
        // nothing is looked for or fetched under a name that could leave its folder or open a device
        if (name.empty()) Event("Refused file name from the descriptor: " + offered);
        in.actualSize = name.empty() || !AddressAllowed(location) ? -1 : ActualSize(location, name, tried);
    }
    const int code = GetOkToPerformAU(in, text);
    Debug("GetOkToPerformAU=" + std::to_string(code));
    Log("GetOkToPerformAU = " + std::to_string(code) + " - " + text);
    if (code == kOfferSizeMismatch) {
        Log("  InfoSize=" + std::to_string(in.expectedSize));
        Log("  HttpSize=" + std::to_string(in.actualSize));
        Log("  URL=" + tried);
    }
    lastOffer_ = code;
    lastOfferText_ = text;
    return code == kOfferTaken;
}

}  // namespace AU
