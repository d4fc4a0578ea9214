// The auto-update agent of the X_ copy: the update cycle run by the stub
// window's timer, the commands of wm_AgentMsg, the update installation and
// the inform page. The agent owns its state and reaches the system only
// through the seams it is handed: the window it works in, the store of its
// descriptors, the transport that fetches files, the clock, and the machine
// (processes, elevation, files it holds, the update lock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/AUDecisions.h"
#include "agent/AgentProtocol.h"
#include "agent/Descriptors.h"
#include "agent/IniSnapshot.h"
#include "net/InetHTTP.h"
#include "setup/SetupHost.h"
#include "ui/KMsgBox.h"
#include "ui/StubInformDlg.h"

class DownloadProgress;

namespace AU {

// The boxes the agent shows (who owns them and how they look: KMsgBox::Owner).
enum class Box { Error, Attention, YesNo, OkCancel };
// The installed descriptor's look for every box.
struct BoxLook {
    std::string caption, buttons;
    int charset = 0;
};

// The stub window as the agent uses it, with the boxes and pages it shows,
// the notifications to a registered listener, the end of the message loop,
// and the count of ticks left before the agent ends (set from outside by
// wm_ShutDown and command 30).
class AgentWindow : public Setup::WindowHost {
public:
    virtual void Notify(uintptr_t code, intptr_t value) = 0;
    virtual void Quit() = 0;
    // Ends the window (and with it the agent) once its messages are served.
    virtual void Destroy() = 0;
    virtual int32_t ShutdownTicks() = 0;
    virtual void SetShutdownTicks(int32_t ticks) = 0;
    // A box; true when it was answered yes or OK (a box that only informs
    // answers false). With no one at the screen none is shown.
    virtual bool ShowBox(Box box, KMsgBox::Owner owner, const std::string& text, const BoxLook& look) = 0;
    virtual void SetBoxFont(const std::string& face, int size, int charset) = 0;
    // The inform page until it is closed; false when nothing was shown.
    virtual bool ShowInformPage(const StubInformDlg::RichTextBoxArgs& page) = 0;
    // The download progress reporter that drives the window's bars.
    virtual DownloadProgress& DownloadReporter() = 0;
};

// Where the agent's descriptors lie: the installed one (in the product's
// folder, read only), the user's state beside the agent, and the copy of the
// published descriptor last fetched whole.
class DescriptorStore {
public:
    virtual ~DescriptorStore() = default;
    virtual IniStore& Installed() = 0;
    virtual IniStore& State() = 0;
    virtual std::string InstalledPath() = 0;
    virtual std::string PublishedPath() = 0;
    // The saved published copy, at most limit bytes; false when there is none.
    virtual bool ReadPublished(uint64_t limit, std::string& text) = 0;
    // Replaces the saved copy in one step; false (and why) when it cannot be written.
    virtual Result SavePublished(const std::string& text) = 0;
    // Where a cut update download waits for a later probe; empty when there is no such place.
    virtual std::string PartialUpdatePath() = 0;
};

// Fetches files over HTTP(S).
class Transport {
public:
    virtual ~Transport() = default;
    // The system has a connection; else the system's reason, when it tells one.
    virtual Result Connected() = 0;
    // Into target (a file) or into *content.
    virtual Result Download(uintptr_t owner, const std::string& url, const std::string& target,
                            DownloadProgress* progress, std::string* content, const InetHTTP::Limits& limits) = 0;
    // The status, Retry-After and validators of the last reply.
    virtual InetHTTP::Reply LastReply() = 0;
    // The size of the file at url; -1 when it cannot be told.
    virtual int64_t QueryFileSize(const std::string& url) = 0;
    // The user cancelled the transfer under way (cleared before each download).
    virtual bool& Aborted() = 0;
};

// Time as the agent sees it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t Now() = 0;      // seconds of the local clock (AU::ClockSeconds)
    virtual int64_t UnixNow() = 0;  // seconds since 1970 of universal time (HTTP dates)
    virtual uint32_t Milliseconds() = 0;  // a millisecond counter that wraps
    virtual std::string Today() = 0;      // the short date of the local clock
    virtual std::string NowText() = 0;    // the short date and time of the local clock
    // Waits, serving the window's messages.
    virtual void Wait(uint32_t ms) = 0;
    // A number in [0, 1) for spreading probes over time (not a secret).
    virtual double Random() = 0;
};

// Something the machine holds for the agent until it is dropped: a file held
// against writes, a private folder (removed with it), the update lock.
class Held {
public:
    virtual ~Held() = default;
};

// A program the machine started elevated. Dropping it leaves the program
// running.
class ElevatedProgram {
public:
    virtual ~ElevatedProgram() = default;
    // Waits at most ms for its end, serving the window's messages; true once it has ended.
    virtual bool WaitForEnd(uint32_t ms) = 0;
    virtual int64_t ExitCode() = 0;
};

// The values of test mode as the machine gives them.
struct TestModeValues {
    std::string mode, date, location;
    bool userValuesPresent = false;  // values under the user's own key, which are never taken
};

// The rest of the system the agent touches.
class Machine {
public:
    virtual ~Machine() = default;
    virtual uint32_t ProcessId() = 0;
    // One line of the agent log.
    virtual void Log(const std::string& line) = 0;
    virtual TestModeValues ReadTestMode() = 0;
    virtual bool DeveloperMode() = 0;
    // Files by their full paths.
    virtual bool FileExists(const std::string& path) = 0;
    virtual int64_t FileSize(const std::string& path) = 0;  // -1 when not found
    virtual bool ReadBounded(const std::string& path, uint64_t limit, std::string& text) = 0;
    // Copies a file that must not exist yet, as a normal file (not read-only).
    virtual bool CopyNew(const std::string& from, const std::string& to) = 0;
    virtual void Delete(const std::string& path) = 0;
    // The file held open with writing denied; null (and why) when it cannot be.
    virtual std::unique_ptr<Held> HoldFile(const std::string& path, std::string& why) = 0;
    // A new folder for one update, open only to the user, Administrators and
    // SYSTEM; removed with everything in it when dropped. Null when none.
    virtual std::unique_ptr<Held> MakeUpdateFolder(std::string& path) = 0;
    // The update lock of the machine by its name; null when another agent has it.
    virtual std::unique_ptr<Held> TakeUpdateLock(const std::string& name) = 0;
    // The signer rule of the agent's package accepts the file.
    virtual bool SignerAccepts(const std::string& path, std::string& why) = 0;
    // The product program's path with its macros expanded for the installed folders.
    virtual std::string ExpandProgram(const std::string& raw, const std::string& targetDir,
                                      const std::string& sharedDir, const std::string& auxiliaryDir) = 0;
    // The processes of this session whose image is program.
    virtual std::vector<uint32_t> ProcessesOf(const std::string& program) = 0;
    virtual void EndProcess(uint32_t pid, ShutDown how) = 0;
    virtual bool StartProgram(const std::string& path, const std::string& commandLine, bool visible) = 0;
    // Starts a file elevated through the shell; null (and why) when it did not start.
    virtual std::unique_ptr<ElevatedProgram> StartElevated(uintptr_t owner, const std::string& file,
                                                           const std::string& arguments, const std::string& folder,
                                                           std::string& why) = 0;
};

// What the agent is started with: the X_ copy's /SleepX= (ticks before the
// first probe; -1 for none) and /TRANSIENTx= (the override list).
struct AgentStart {
    int64_t sleepTicks = -1;
    std::string transient;
};

class Agent {
public:
    struct Seams {
        AgentWindow& window;
        DescriptorStore& store;
        Transport& transport;
        Clock& clock;
        Machine& machine;
    };
    // The program (its package and folders) and the seams must outlive the agent.
    Agent(const Setup::Program& program, const Seams& seams, const AgentStart& start);

    // One tick of the window's timer.
    void Tick();
    // wm_AgentMsg commands other than kShutdownAfterTicks (which the window answers itself).
    intptr_t Command(uintptr_t code, intptr_t argument);

    AgentProtocol::AgentState State() const { return agentState_; }
    // The offer code of the last probe, and its text.
    int LastOffer() const { return lastOffer_; }

private:
    enum Kind { kInfo = 1, kUpdate = 2, kInform = 3 };
    struct Descriptors;
    struct Fetched;
    struct UpdateRun;

    // the cycle
    void Shot();
    void FetchDescriptorOnly();
    void TakeUserCheck();
    void CountDownToShutdown();
    int ProbeDue();
    bool ProbeAgreed();
    bool QueryTestMode(bool forced);
    void NoteProbeOutcome(Descriptors& f, bool fetched);
    // fetching
    bool Fetch(const std::string& location, const std::string& fileName, Kind kind, std::string& error, Fetched& out,
               UpdateRun* run = nullptr);
    void FetchLocal(const std::string& path, Kind kind, bool show, std::string& error, Fetched& out, UpdateRun* run);
    void FetchRemote(Descriptors& f, const std::string& url, Kind kind, std::string& error, Fetched& out,
                     UpdateRun* run);
    bool CheckFetched(Descriptors& f, const std::string& path, Kind kind, std::string& error, Fetched& out);
    bool TakeDescriptor(const std::string& path, const std::string& content, std::string& error);
    bool TokenMatches(Kind kind, const Fetched& file);
    int64_t ActualSize(const std::string& location, const std::string& name, std::string& tried);
    // The descriptor's address for the update or inform file may be used
    // (test mode takes its own folder); a refusal is logged.
    bool AddressAllowed(const std::string& location);
    // the offer
    bool OkToPerform(Descriptors& f, bool fetched);
    bool InRollout(Descriptors& f, int earlyCode);
    std::string MissingKey(bool inform);
    int InstallNumber(Descriptors& f);
    IniSnapshot& PublishedSnapshot();
    // the update
    bool PerformUpdate();
    bool OfferUsable(UpdateRun& run);
    bool UpdateLockTaken(UpdateRun& run);
    bool DownloadAgreed(UpdateRun& run);
    bool FetchUpdate(UpdateRun& run);
    bool VersionBound(UpdateRun& run, std::string& why);
    bool InstallAgreed(UpdateRun& run);
    bool ProductClosed(UpdateRun& run);
    bool ShutDownProgram(Descriptors& f, const std::string& program, const std::string& method);
    bool ProgramRuns(const std::string& program);
    void Install(UpdateRun& run);
    bool SetupEnded(ElevatedProgram& setup);
    void RestartProduct(UpdateRun& run);
    bool StartProgram(const std::string& path, const std::string& arguments, bool visible);
    void RestartAgent();
    // the inform page
    bool PerformInform();
    // the user's boxes and the log
    void ShowError(Descriptors& f, const std::string& text);
    void ShowAttention(Descriptors& f, KMsgBox::Owner owner, const std::string& text);
    bool Confirm(Descriptors& f, KMsgBox::Owner owner, const std::string& text);
    void Event(const std::string& text);
    void Log(const std::string& line) { machine_.Log(line); }
    void Debug(const std::string& text);
    const PackageInfo& Own() const { return *program_.own; }

    Setup::Program program_;
    AgentWindow& window_;
    DescriptorStore& store_;
    Transport& transport_;
    Clock& clock_;
    Machine& machine_;

    int32_t timerCount_ = -3;
    AgentProtocol::CheckLevel checkLevel_ = AgentProtocol::CheckLevel::Scheduled;
    bool checkNow_ = false, probeAllowed_ = true, infoOnly_ = false;
    AgentProtocol::AgentState agentState_ = AgentProtocol::AgentState::Idle;
    bool testMode_ = false, testQueried_ = false;
    std::string testLocation_;
    uint32_t testTick_ = 0;
    AgentOverrides overrides_;
    int lastOffer_ = kOfferNotFetched;
    std::string lastOfferText_;
    // The published descriptor as last fetched whole, parsed once: every
    // decision of a probe is made from it.
    IniSnapshot published_;
    bool publishedLoaded_ = false;
    // No scheduled probe of this run before this clock second: the first
    // probe after a start waits a random part of a tenth of the interval.
    int64_t firstProbeAt_ = 0;
    int installNumber_ = -1;  // read (or made) once per run
};

}  // namespace AU
