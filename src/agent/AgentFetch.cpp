// The agent's fetches: the published descriptor, the update and the inform
// file, from the publisher's server or (in test mode or for a local
// location) from a folder.
#include "agent/Agent.h"
#include "agent/AgentParts.h"
#include "setup/PackageInfo.h"
#include "util/FilesPlatform.h"

namespace AU {

namespace {
bool LocalPath(const std::string& location) {
    return location.size() >= 2 && (location[1] == ':' || location.substr(0, 2) == "\\\\");
}
}  // namespace

// The copy kept beside the agent is the last one fetched whole; it is read
// once, when the agent first needs it.
IniSnapshot& Agent::PublishedSnapshot() {
    if (!publishedLoaded_) {
        publishedLoaded_ = true;
        std::string text, why;
        if (store_.ReadPublished(kDescriptorLimit, text) && !published_.Parse(text, &why))
            Debug("Saved published descriptor not read: " + why);
    }
    return published_;
}

// The token of a downloaded update or inform file must be the agent's own.
bool Agent::TokenMatches(Kind kind, const Fetched& file) {
    bool ownOk = false;
    const std::string want = Own().UpdateToken(&ownOk);
    if (!ownOk || want.empty()) return false;
    if (kind == kUpdate) {
        bool ok = false;
        const std::string got = PackageInfo(file.path).UpdateToken(&ok);
        return ok && got == want;
    }
    std::string got, text;
    bool ok = false;
    Package::ReadTokenLine(file.content, got, text, &ok);
    return ok && got == want;
}

// The published descriptor fetched whole: parsed, then saved beside the agent
// in one step (the copy the setup engine reads). A fetch that is not whole, or
// a copy that cannot be written, leaves the old copy and the old snapshot.
bool Agent::TakeDescriptor(const std::string& path, const std::string& content, std::string& error) {
    IniSnapshot snapshot;
    std::string why;
    Result saved;
    if (content.empty()) {
        error = path + " --- File Not Found !";
    } else if (!(error = InetHTTP::ErrorPageMessage("", content, path, "")).empty()) {
        // a server's error page, not the descriptor
    } else if (!snapshot.Parse(content, &why)) {
        error = path + " --- Not a descriptor (" + why + ")";
    } else if (!(saved = store_.SavePublished(content))) {
        error = store_.PublishedPath() + " --- Unable to write file (" + saved.Detail() + ")";
    } else {
        published_ = std::move(snapshot);
        publishedLoaded_ = true;
        return true;
    }
    Event("ERROR: Published descriptor kept as it was: " + error);
    return false;
}

// A file that lies in a folder: a descriptor or inform file is read, an
// update copied by the system (of any size, never held in memory).
void Agent::FetchLocal(const std::string& path, Kind kind, bool show, std::string& error, Fetched& out,
                       UpdateRun* run) {
    if (kind != kUpdate) {
        const uint64_t limit = kind == kInfo ? kDescriptorLimit : kInformLimit;
        if (!machine_.ReadBounded(path, limit, out.content))
            error = path + " --- Larger than " + std::to_string(limit) + " bytes, or unreadable";
        return;
    }
    out.path = run->folder + "\\" + kUpdateFileName;
    if (!machine_.CopyNew(path, out.path)) error = out.path + " --- Unable to write file";
    if (!show) return;
    window_.Progress(Setup::Bars::Start, 10, 1, 0);
    for (int i = 0; i < 10; ++i) {
        window_.Progress(Setup::Bars::Step, 0, 0, 0);
        clock_.Wait(300);
    }
    window_.Progress(Setup::Bars::Start, 0, 0, 0);
}

// A file from the publisher's server, bounded and whole: a descriptor or an
// inform page with a length and at most its limit, an update of exactly the
// published size (continued from a cut earlier download when one waits).
// The descriptor is asked for only if it changed since the saved copy.
void Agent::FetchRemote(Descriptors& f, const std::string& url, Kind kind, std::string& error, Fetched& out,
                        UpdateRun* run) {
    clock_.Wait(500);
    transport_.Aborted() = false;
    if (kind == kUpdate) out.path = run->folder + "\\" + kUpdateFileName;
    InetHTTP::Limits limits = kind == kUpdate ? InetHTTP::ExactSizeLimits(f.published.SizeOfUpdateFile())
                                              : InetHTTP::WholeFileLimits(kind == kInfo ? kDescriptorLimit : kInformLimit);
    if (kind == kUpdate) limits.partialPath = store_.PartialUpdatePath();
    const bool conditional = kind == kInfo && PublishedSnapshot().Has(DescriptorKeys::kNewSetup, DescriptorKeys::kVersionNew);
    if (conditional)
        limits.requestHeaders =
            InetHTTP::ConditionalHeaders(f.installed.PublishedETag(), f.installed.PublishedLastModified());
    const uintptr_t owner = checkLevel_ == AgentProtocol::CheckLevel::UserCheck ? window_.Handle() : 0;
    const auto download = [&] {
        const Result fetched = transport_.Download(owner, url, kind == kUpdate ? out.path : "",
                                                   &window_.DownloadReporter(), &out.content, limits);
        error = fetched ? std::string() : fetched.Text();
        return transport_.LastReply();
    };
    InetHTTP::Reply reply = download();
    if (conditional && !limits.requestHeaders.empty() && reply.status == 304) {
        // unchanged on the server: the saved copy counts as fetched again
        error.clear();
        if (store_.ReadPublished(kDescriptorLimit, out.content)) {
            Event("Published descriptor unchanged (304): the saved copy is used");
        } else {
            // the copy went (removed, or not readable): asking conditionally
            // again would get the same answer at every probe
            Event("Published descriptor unchanged (304), but the saved copy cannot be read: fetched whole again");
            f.installed.SetPublishedValidators("", "");
            limits.requestHeaders.clear();
            reply = download();
        }
    }
    if (kind == kInfo && error.empty() && reply.status != 304) out.validators = {reply.etag, reply.lastModified};
    clock_.Wait(500);
}

// After the transfer: the update must be the one the descriptor announced, to
// the byte, and held against writes; an update or inform file must carry the
// agent's token. A failure is logged, and told when the descriptor asks.
bool Agent::CheckFetched(Descriptors& f, const std::string& path, Kind kind, std::string& error, Fetched& out) {
    if (error.empty() && kind == kUpdate) {
        const int64_t want = f.published.SizeOfUpdateFile();
        const int64_t got = machine_.FileSize(out.path);
        std::string why;
        if (got < 0) error = path + " --- File Not Found !";
        else if (got != want)
            error = path + " --- Size " + std::to_string(got) + " is not the announced " + std::to_string(want);
        else if (!(out.hold = machine_.HoldFile(out.path, why)))
            error = out.path + " --- Unable to open file (" + why + ")";
    }
    if (error.empty() && kind == kInform && out.content.empty()) error = path + " --- File Not Found !";
    bool ok = false;
    if (error.empty()) {
        ok = TokenMatches(kind, out);
        if (!ok) {
            const std::string message = InetHTTP::ErrorPageMessage(
                kind == kUpdate ? out.path : "", kind == kInform ? out.content : "", path, "Bad Secret Token!");
            Log("ERROR: " + message);
            ShowError(f, message);
        }
    }
    if (!error.empty()) {
        Log("ERROR: " + error);
        if (path.size() > 2 && f.published.ConfirmBeforeDownload()) {
            const std::string message = transport_.Aborted()
                                            ? f.installed.Text("s3")
                                            : Files::ShownPath(path) + "<P><P>" + f.installed.Text(LocalPath(path) ? "s4" : "s5");
            Log("ATTENTION: " + message);
            ShowAttention(f, KMsgBox::kOwnerWithHeading, message);
        }
    }
    if (!ok) {
        out.hold.reset();
        if (!out.path.empty()) machine_.Delete(out.path);
        out.content.clear();
    }
    return ok;
}

// Fetches one file of the offer. The published descriptor is taken as the
// saved copy when it is whole; the update lands in the run's folder.
bool Agent::Fetch(const std::string& locationIn, const std::string& fileName, Kind kind, std::string& error,
                  Fetched& out, UpdateRun* run) {
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    error.clear();
    const std::string name = SafeFileName(fileName);
    const std::string location = testMode_ ? testLocation_ : locationIn;
    std::string path = location + "\\" + name;
    Debug("Fetch: " + path);
    Log(std::string("TestMode=") + TF(testMode_));
    Log("Download START: " + path);
    const bool show =
        kind == kUpdate && f.published.ConfirmBeforeDownload() && checkLevel_ != AgentProtocol::CheckLevel::UserCheck;
    if (show) window_.Show();
    static const char* const kStatus[] = {"", "s31", "s32", "s33"};
    window_.SetLabel(f.installed.Text(kStatus[kind]), f.installed.FontName(), f.installed.CharSet(),
                     f.installed.FontSize());
    if (name.empty()) {
        // a name that would leave its folder, or none at all
        error = "Refused file name: " + fileName;
    } else if (kind != kInfo && !AddressAllowed(locationIn)) {
        error = "Refused address: " + locationIn;
    } else if (kind == kUpdate && f.published.SizeOfUpdateFile() <= 0) {
        error = path + " --- No size given for the update";
    } else if (kind == kUpdate && (!run || run->folder.empty())) {
        error = path + " --- No download folder";
    } else if (machine_.FileExists(path)) {
        FetchLocal(path, kind, show, error, out, run);
    } else if (!testMode_ && transport_.Connected()) {
        path = location + "/" + name;
        FetchRemote(f, path, kind, error, out, run);
    } else {
        error = path + " --- File Not Found !";
    }
    if (show) window_.Hide();
    Log("Download END:   " + path);
    if (kind != kInfo) return CheckFetched(f, path, kind, error, out);
    if (!error.empty()) {
        Event("ERROR: Published descriptor kept as it was: " + error);
        return false;
    }
    if (!TakeDescriptor(path, out.content, error)) return false;
    if (out.validators) f.installed.SetPublishedValidators(out.validators->first, out.validators->second);
    return true;
}

bool Agent::AddressAllowed(const std::string& location) {
    if (testMode_ || DescriptorAddressAllowed(location, Own().PackageItem(Records::kInfoFolder))) return true;
    Event("Refused address from the descriptor (only http:// or https://): " + location);
    return false;
}

// The size of the offered file where it lies; -1 when it cannot be told.
int64_t Agent::ActualSize(const std::string& location, const std::string& name, std::string& tried) {
    tried = location + "\\" + name;
    if (machine_.FileExists(tried)) return machine_.FileSize(tried);
    if (!testMode_ && transport_.Connected()) {
        tried = location + "/" + name;
        return transport_.QueryFileSize(tried);
    }
    return -1;
}

}  // namespace AU
