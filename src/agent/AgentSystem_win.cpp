/*
 * Supplies the Windows seams the Agent runs on. FileStore keeps the descriptors and the agent's
 * state as private-profile files, InetTransport forwards to InetHTTP, and SystemClock gives time
 * and splitmix64 random numbers. SystemMachine wraps files, the registry, processes, the update
 * mutex and elevated starts. SystemAgent::Parts builds these seams in declaration order and hands
 * references to the Agent, which is declared last, so it is built after them and destroyed before
 * them. SystemMachine remembers the folder that MakeUpdateFolder made, so that StartElevated can
 * check its name; HeldFolder clears that pointer when it is dropped.
 */
#include "agent/AgentSystem_win.h"

#include <windows.h>

#include "agent/AgentParts.h"
#include "folders/MacroProvider.h"
#include "folders/MacroExpand.h"
#include "net/InetHTTP.h"
#include "setup/EngineRun_win.h"
#include "setup/PackageInfo.h"
#include "setup/SetupRun_win.h"
#include "util/AgentLog.h"
#include "util/ExecPipe_win.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/OwnedHandle_win.h"
#include "util/PrivateFiles_win.h"
#include "util/ProcessViewer_win.h"
#include "util/UtilsSys.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace AU {
namespace {

// Test mode redirects where updates come from: only administrators may set it.
constexpr const char* kTestModeKey = "HKEY_LOCAL_MACHINE\\Software\\Torvanel\\Kelpix\\AutoUpdate";
// Under this key only whether a TestMode value is present is read, into userValuesPresent; none of
// its values are used.
constexpr const char* kUserTestModeKey = "HKEY_CURRENT_USER\\Software\\Torvanel\\Kelpix\\AutoUpdate";

// The private-profile file behind a descriptor.
class FileIni : public IniStore {
public:
    explicit FileIni(std::string path) : path_(std::move(path)) {}
    // Missing keys come back as the default d.
    std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
        return Utils::ReadIniString(path_, s, k, d);
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override {
        Utils::WriteIniString(path_, s, k, v);
    }

private:
    std::string path_;
};

// The installed descriptor lies in the product's folder and is read only;
// the published copy and the agent's state lie in the user's agent folder.
class FileStore final : public DescriptorStore {
public:
    // agentHome is used with file names appended directly, so it must end in a separator.
    explicit FileStore(const Setup::Program& p)
        : installedPath_(p.own->DescriptorPath(p.installedFolder)),
          publishedPath_(p.agentHome + Files::PackageNameToPath(p.own->InfoFileName())),
          home_(p.agentHome),
          installed_(installedPath_),
          state_(p.agentHome + "AgentState.ini") {}
    IniStore& Installed() override { return installed_; }
    IniStore& State() override { return state_; }
    std::string InstalledPath() override { return installedPath_; }
    std::string PublishedPath() override { return publishedPath_; }
    bool ReadPublished(uint64_t limit, std::string& text) override {
        return Files::ReadBounded(publishedPath_, limit, text);
    }
    Result SavePublished(const std::string& text) override { return Files::ReplaceFileData(publishedPath_, text); }
    // A folder of the agent's own, open only to the user, Administrators and
    // SYSTEM. Empty when it cannot be made (the download then goes on within
    // its run only).
    std::string PartialUpdatePath() override {
        const std::string folder = home_ + "Partial";
        if (!Files::DirectoryExists(folder) && !Files::CreatePrivateFolder(folder)) return "";
        return folder + "\\" + kUpdateFileName;
    }

private:
    // installed_ is built from installedPath_ in the constructor, so these strings must stay
    // declared before the FileIni members.
    std::string installedPath_, publishedPath_, home_;
    FileIni installed_, state_;
};

class InetTransport final : public Transport {
public:
    Result Connected() override { return InetHTTP::InternetConnected(); }
    Result Download(uintptr_t owner, const std::string& url, const std::string& target, DownloadProgress* progress,
                    std::string* content, const InetHTTP::Limits& limits) override {
        return InetHTTP::DownloadFile(owner, url, target, progress, content, limits);
    }
    InetHTTP::Reply LastReply() override { return InetHTTP::LastReply(); }
    int64_t QueryFileSize(const std::string& url) override { return InetHTTP::QueryFileSize(url); }
    // This returns a reference to InetHTTP's own flag, so setting it through any transport affects
    // every download.
    bool& Aborted() override { return InetHTTP::AbortDownloads(); }
};

class SystemClock final : public Clock {
public:
    int64_t Now() override { return ClockSeconds(Utils::NowParts()); }
    int64_t UnixNow() override {
        FILETIME ft = {};
        GetSystemTimeAsFileTime(&ft);
        // FILETIME counts 100-ns steps since 1601. Dividing by 10,000,000 gives seconds, and
        // subtracting the 11,644,473,600 seconds between 1601 and 1970 gives Unix time; for
        // example, 116444736000000000 becomes 11644473600 s and then 0.
        return int64_t((uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000ull) - 11644473600ll;
    }
    // GetTickCount wraps after about 49.7 days, so callers measure spans by unsigned subtraction,
    // as SetupEnded does.
    uint32_t Milliseconds() override { return GetTickCount(); }
    std::string Today() override { return Utils::ShortDate(Utils::NowParts()); }
    std::string NowText() override { return Utils::ShortDateTimeNow(" "); }
    void Wait(uint32_t ms) override { Utils::Wait(ms); }
    double Random() override {
        state_ += 0x9E3779B97F4A7C15ull;  // splitmix64
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits are divided by 2^53, giving a value in [0, 1); z >> 11 equal to 2^52
        // gives 0.5.
        return double(z >> 11) / double(uint64_t(1) << 53);
    }

private:
    static uint64_t Seed() {
        LARGE_INTEGER qpc = {};
        QueryPerformanceCounter(&qpc);
        FILETIME ft = {};
        GetSystemTimeAsFileTime(&ft);
        // The process id is mixed in as well, so clocks of different processes that start in the
        // same instant still get different seeds.
        return uint64_t(qpc.QuadPart) ^ (uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) ^
               (uint64_t(GetCurrentProcessId()) << 17);
    }
    uint64_t state_ = Seed();
};

class HeldFile final : public Held {
public:
    Files::LockedFile file;
};

// The update's folder, held by the handle that made it: removed with
// everything in it when dropped. While it lives, the machine knows it as the
// update folder (to check its name before the update starts).
class HeldFolder final : public Held {
public:
    // known_ refers to SystemMachine::updateFolder_, so a HeldFolder must not outlive the
    // SystemMachine that made it.
    explicit HeldFolder(const Files::FolderHold*& known) : known_(known) {}
    ~HeldFolder() override {
        // The pointer is cleared only if it still names this hold; a later folder may already have
        // replaced it.
        if (known_ == &hold) known_ = nullptr;
        // The hold is released before the tree is deleted. A HeldFolder whose folder was never
        // made has an empty path and deletes nothing.
        hold.Release();
        if (!path.empty()) Files::DeleteTree(path, true);
    }
    Files::FolderHold hold;
    std::string path;

private:
    const Files::FolderHold*& known_;
};

// A mutex in the global namespace; a mutex another user made is not ours to
// open: that user's update runs.
class HeldMutex final : public Held {
public:
    // CreateMutexA opens the mutex when it already exists. A wait of 0 tries to take it without
    // blocking, and WAIT_ABANDONED (a previous owner ended without releasing it) also counts as
    // taken. When no handle is returned, held_ stays false.
    explicit HeldMutex(const std::string& name) : handle_(CreateMutexA(nullptr, FALSE, name.c_str())) {
        if (!handle_.Get()) return;
        const DWORD w = WaitForSingleObject(handle_.Get(), 0);
        held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
    }
    ~HeldMutex() override {
        // The mutex is released only if it was taken; OwnedHandle then closes the handle.
        if (held_) ReleaseMutex(handle_.Get());
    }
    bool IsHeld() const { return held_; }

private:
    OwnedHandle handle_;
    bool held_ = false;
};

class ElevatedProcess final : public ElevatedProgram {
public:
    explicit ElevatedProcess(OwnedHandle process) : process_(std::move(process)) {}
    bool WaitForEnd(uint32_t ms) override {
        const HANDLE h = process_.Get();
        // The process counts as ended only when the wait returns index 0 within ms.
        return Setup::WaitServingQueue(&h, 1, ms) == 0;
    }
    int64_t ExitCode() override {
        // The code starts at 1, so a failed GetExitCodeProcess never reads as the success code 0.
        DWORD code = 1;
        GetExitCodeProcess(process_.Get(), &code);
        return code;
    }

private:
    OwnedHandle process_;
};

class SystemMachine final : public Machine {
public:
    uint32_t ProcessId() override { return GetCurrentProcessId(); }
    void Log(const std::string& line) override { AgentLog(line); }
    TestModeValues ReadTestMode() override {
        // All three test-mode values come from the machine key, in the 64-bit registry view when
        // RegistryView64 says so.
        const bool v64 = Utils::RegistryView64();
        TestModeValues v;
        v.mode = Utils::ReadRegistryValue(kTestModeKey, "TestMode", "0", v64);
        v.date = Utils::ReadRegistryValue(kTestModeKey, "TestModeDate", "", v64);
        v.location = Utils::ReadRegistryValue(kTestModeKey, "TestModeURL", "", v64);
        v.userValuesPresent = !Utils::ReadRegistryValue(kUserTestModeKey, "TestMode", "", v64).empty();
        return v;
    }
    bool DeveloperMode() override { return Utils::DeveloperMode(); }
    bool FileExists(const std::string& path) override { return Files::FileExists(path); }
    int64_t FileSize(const std::string& path) override {
        // Both a missing file and an unreadable size give -1.
        if (!Files::FileExists(path)) return -1;
        const int64_t size = Files::FileSizeByName(path);
        return size >= 0 ? size : -1;
    }
    bool ReadBounded(const std::string& path, uint64_t limit, std::string& text) override {
        return Files::ReadBounded(path, limit, text);
    }
    bool CopyNew(const std::string& from, const std::string& to) override {
        if (!Files::CopyOneFile(from, to, true)) return false;
        Files::SetAttributes(to, FILE_ATTRIBUTE_NORMAL);  // not read-only like its source may be
        return true;
    }
    void Delete(const std::string& path) override { Files::RemoveFile(path); }
    std::unique_ptr<Held> HoldFile(const std::string& path, std::string& why) override {
        auto held = std::make_unique<HeldFile>();
        // A failed open returns nullptr, with its reason in why.
        const Result opened = held->file.Open(path);
        if (opened) return held;
        why = opened.Detail();
        return nullptr;
    }
    std::unique_ptr<Held> MakeUpdateFolder(std::string& path) override {
        auto folder = std::make_unique<HeldFolder>(updateFolder_);
        // A numbered private folder is created under the temp folder with the prefix KAU_. When it
        // fails, the empty path returns nullptr and updateFolder_ keeps its earlier value.
        path = Files::CreateNumberedPrivateFolder(Files::TempFolder(true) + "KAU_", folder->hold).Value();
        if (path.empty()) return nullptr;
        folder->path = path;
        updateFolder_ = &folder->hold;
        return folder;
    }
    std::unique_ptr<Held> TakeUpdateLock(const std::string& name) override {
        auto lock = std::make_unique<HeldMutex>(name);
        if (!lock->IsHeld()) return nullptr;
        return lock;
    }
    bool SignerAccepts(const std::string& path, std::string& why) override { return Setup::SignerAccepts(path, why); }
    std::string ExpandProgram(const std::string& raw, const std::string& targetDir, const std::string& sharedDir,
                              const std::string& auxiliaryDir) override {
        // The install directories are set as macro state before the expansion reads them.
        Macros::SetInstallDirs(targetDir, sharedDir, auxiliaryDir);
        return Macros::ExpandMacros(raw, "\\", true, true);
    }
    std::vector<uint32_t> ProcessesOf(const std::string& program) override {
        return ProcessViewer::ProcessesInOwnSession(program);
    }
    void EndProcess(uint32_t pid, ShutDown how) override {
        // AskUser, None and WaitOnly send nothing from here.
        if (how == ShutDown::Close) ProcessViewer::PostToMainWindowOf(pid, WM_CLOSE);
        else if (how == ShutDown::Quit) ProcessViewer::PostToMainWindowOf(pid, WM_QUIT);
        else if (how == ShutDown::Terminate) ProcessViewer::TerminateProcessId(pid);
    }
    bool StartProgram(const std::string& path, const std::string& commandLine, bool visible) override {
        // The process handle is closed at once; only whether the start succeeded is reported.
        HANDLE h = static_cast<HANDLE>(Setup::StartProgram(path, commandLine, visible));
        if (h) CloseHandle(h);
        return h != nullptr;
    }
    std::unique_ptr<ElevatedProgram> StartElevated(uintptr_t owner, const std::string& file,
                                                   const std::string& arguments, const std::string& folder,
                                                   std::string& why) override {
        // the update lies in the folder made for it: its name must still lead there
        if (updateFolder_ && !folder.empty() && Utils::SameText(folder, updateFolder_->Path())) {
            const Result same = updateFolder_->StillNamed();
            if (!same) {
                why = same.Text();
                return nullptr;
            }
        }
        // The shell's runas verb asks for elevation, with the agent's window as the owner of the
        // prompt.
        OwnedHandle process(static_cast<HANDLE>(
            ExecPipe::ShellStart("runas", file, arguments, folder, reinterpret_cast<void*>(owner), SW_SHOWNORMAL)));
        if (!process) {
            // GetLastError is read right after ShellStart, before any other call can change it.
            // ERROR_CANCELLED means the user declined the prompt.
            why = GetLastError() == ERROR_CANCELLED ? "the elevation was declined" : Utils::SystemErrorText();
            return nullptr;
        }
        return std::make_unique<ElevatedProcess>(std::move(process));
    }

private:
    const Files::FolderHold* updateFolder_ = nullptr;  // the folder of the update under way
};

}  // namespace

struct SystemAgent::Parts {
    // The Agent receives references to store, transport, clock and machine, which are built before
    // it because they are declared earlier.
    Parts(const Setup::Program& program, AgentWindow& window)
        : store(program), agent(program, Agent::Seams{window, store, transport, clock, machine}, Start()) {}
    static AgentStart Start() {
        AgentStart s;
        // Without /SleepX= the value is -1, and without /TRANSIENTx= the list is empty.
        s.sleepTicks = Utils::GetSwitchInt("/SleepX=", -1);
        s.transient = Utils::GetSwitch("/TRANSIENTx=", "");
        return s;
    }
    FileStore store;
    InetTransport transport;
    SystemClock clock;
    SystemMachine machine;
    // The Agent stays declared last, so it is destroyed before the seams it refers to.
    Agent agent;
};

SystemAgent::SystemAgent(const Setup::Program& program, AgentWindow& window)
    : parts_(std::make_unique<Parts>(program, window)) {}
SystemAgent::~SystemAgent() = default;
Agent& SystemAgent::Get() { return parts_->agent; }

}  // namespace AU
