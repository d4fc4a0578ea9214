// Fakes of the agent's seams for the cycle's tests: a window that records
// what it is told and answers boxes from a script, descriptors in memory, a
// transport that serves replies by address, a clock that stands still and a
// machine of processes and files in a temporary folder.
#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "net/DownloadProgress.h"
#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "../setup/package_fixture.h"

namespace agentfakes {

namespace fs = std::filesystem;

// Fake ini store that keeps every value in one map under "section/key", so a
// Write("OriginalSetup", "Stamp", "7") lands at "OriginalSetup/Stamp"; tests can preload or
// inspect that map directly.
class MapIni : public AU::IniStore {
public:
    std::map<std::string, std::string> values;
    std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
        auto it = values.find(s + "/" + k);
        // A stored empty value reads the same as a missing one, so writing "" and reading back
        // gives the caller's default, not "".
        return it == values.end() || it->second.empty() ? d : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override { values[s + "/" + k] = v; }
    // Raw lookup without a default, for assertions: a missing key and an empty value both come
    // back as "".
    std::string Get(const std::string& sk) const {
        auto it = values.find(sk);
        return it == values.end() ? "" : it->second;
    }
};

// Fake window that logs what the agent tells it and answers question boxes from a script instead
// of a user.
class Window : public AU::AgentWindow {
public:
    // Entries are "show", "hide", "quit", "destroy", "page", "box <text>" and "notify
    // <code>.<value>", e.g. code 5 with value 1 gives "notify 5.1".
    std::vector<std::string> events;  // everything, in order
    std::vector<std::pair<uintptr_t, intptr_t>> notifications;
    // Each question box pops one answer from the front; once the queue is empty every further box
    // gets defaultAnswer.
    std::deque<bool> answers;  // the user's answers to yes/no and OK/Cancel boxes, in turn
    bool defaultAnswer = true;
    std::vector<std::pair<AU::Box, std::string>> boxes;
    std::vector<StubInformDlg::RichTextBoxArgs> pages;
    bool pageShown = true;
    // -1 until the agent sets it; the fake only stores what SetShutdownTicks is given and hands it
    // back.
    int32_t shutdownTicks = -1;

    void SetLabel(const std::string&, const std::string&, int, int) override {}
    void Progress(Setup::Bars, uint32_t, uint32_t, uint32_t) override {}
    void ProgressSteps(uint32_t) override {}
    void Show() override { events.push_back("show"); }
    void Hide() override { events.push_back("hide"); }
    void ShowActivityBar() override {}
    uintptr_t Handle() override { return 0x1234; }
    uint32_t CloseRequests() override { return 0; }
    void Notify(uintptr_t code, intptr_t value) override {
        notifications.emplace_back(code, value);
        events.push_back("notify " + std::to_string(code) + "." + std::to_string(value));
    }
    void Quit() override { events.push_back("quit"); }
    void Destroy() override { events.push_back("destroy"); }
    int32_t ShutdownTicks() override { return shutdownTicks; }
    void SetShutdownTicks(int32_t ticks) override { shutdownTicks = ticks; }
    bool ShowBox(AU::Box box, KMsgBox::Owner, const std::string& text, const AU::BoxLook&) override {
        boxes.emplace_back(box, text);
        events.push_back("box " + text);
        // Error and Attention boxes always return false and never take a scripted answer, so the
        // queue is spent only on questions.
        if (box == AU::Box::Error || box == AU::Box::Attention) return false;
        if (answers.empty()) return defaultAnswer;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void SetBoxFont(const std::string&, int, int) override {}
    bool ShowInformPage(const StubInformDlg::RichTextBoxArgs& page) override {
        pages.push_back(page);
        events.push_back("page");
        return pageShown;
    }
    DownloadProgress& DownloadReporter() override { return progress_; }
    // Substring match over every box shown so far, not just the last one.
    bool SawBox(const std::string& part) const {
        for (const auto& b : boxes)
            if (b.second.find(part) != std::string::npos) return true;
        return false;
    }

private:
    // Progress reports go to a callback that drops them.
    DownloadProgress progress_{[](DownloadProgress::Event, uint32_t, uint32_t, uint32_t, const std::string&) {}};
};

// Fake descriptor store: the installed and user-state ini files in memory, and the published copy
// held as a string.
class Store : public AU::DescriptorStore {
public:
    MapIni installed, state;
    std::string published;  // the saved copy; empty: none
    bool saveFails = false;
    AU::IniStore& Installed() override { return installed; }
    AU::IniStore& State() override { return state; }
    std::string InstalledPath() override { return "C:\\Prod\\Product.original"; }
    std::string PublishedPath() override { return "C:\\Users\\u\\Agent\\Product.info"; }
    // An empty copy counts as absent, and a copy longer than limit is refused without touching
    // text.
    bool ReadPublished(uint64_t limit, std::string& text) override {
        if (published.empty() || published.size() > limit) return false;
        text = published;
        return true;
    }
    Result SavePublished(const std::string& text) override {
        // On failure the published copy is left as it was; the path, the code 112 and the reason
        // go into the Result.
        if (saveFails) return Result::Failed(PublishedPath() + ": cannot be written", 112, "disk full");
        published = text;
        return Result();
    }
    std::string PartialUpdatePath() override { return ""; }
};

// A reply the fake server gives for an address.
struct Served {
    uint32_t status = 200;
    std::string body;
    std::string etag, lastModified, retryAfter;
    // When non-empty, Download still fills in status, Retry-After and validators, then fails with
    // this text.
    std::string error;           // the transfer fails with this
    bool honoursIfNoneMatch = false;  // answers 304 to a request with the matching ETag
};

// Fake HTTP transport: serves Served entries looked up by exact URL and logs each request with its
// headers.
class Transport : public AU::Transport {
public:
    std::map<std::string, Served> files;
    bool connected = true;
    struct Request {
        std::string url, target, headers;
    };
    std::vector<Request> requests;
    std::vector<std::string> sizeQueries;
    bool aborted = false;

    Result Connected() override { return connected ? Result() : Result::Failed("no Internet connection", 0, "no network"); }
    // Order: log the request, reset the reply, 404 for an unknown URL, 304 for a matching
    // validator, copy the reply fields, fail on error, else deliver the body.
    Result Download(uintptr_t, const std::string& url, const std::string& target, DownloadProgress*,
                    std::string* content, const InetHTTP::Limits& limits) override {
        requests.push_back({url, target, limits.requestHeaders});
        // Reset first so LastReply never carries fields of an earlier request.
        reply_ = InetHTTP::Reply();
        auto it = files.find(url);
        if (it == files.end()) {
            reply_.status = 404;
            return Result::Failed(url + " --- 404 Not Found");
        }
        const Served& s = it->second;
        // Conditional hit: with etag "\"e1\"" the headers "If-None-Match: \"e1\"\r\n" contain the
        // searched text, so the reply is 304.
        if (s.honoursIfNoneMatch && !s.etag.empty() &&
            limits.requestHeaders.find("If-None-Match: " + s.etag) != std::string::npos) {
            reply_.status = 304;
            return Result::Failed(url + " --- 304 Not Modified");
        }
        reply_.status = s.status;
        reply_.retryAfter = s.retryAfter;
        reply_.etag = s.etag;
        reply_.lastModified = s.lastModified;
        if (!s.error.empty()) return Result::Failed(s.error);
        // An empty target asks for the body in memory; content must then be non-null.
        if (target.empty()) {
            *content = s.body;
        } else {
            // trunc replaces any file already at target.
            std::ofstream f(target, std::ios::binary | std::ios::trunc);
            f.write(s.body.data(), std::streamsize(s.body.size()));
        }
        return Result();
    }
    InetHTTP::Reply LastReply() override { return reply_; }
    // -1 for an unknown URL or one set to fail; otherwise the served body's length, so a body of
    // another size than announced shows up here.
    int64_t QueryFileSize(const std::string& url) override {
        sizeQueries.push_back(url);
        auto it = files.find(url);
        return it == files.end() || !it->second.error.empty() ? -1 : int64_t(it->second.body.size());
    }
    bool& Aborted() override { return aborted; }
    // Counts Download calls for the exact URL; size queries are logged apart in sizeQueries.
    size_t RequestsFor(const std::string& url) const {
        size_t n = 0;
        for (const auto& r : requests) n += r.url == url;
        return n;
    }

private:
    InetHTTP::Reply reply_;
};

// Fake clock that stands still: only Wait and a waited-for setup advance ms, and now, unixNow and
// the date text never move on their own.
class Clock : public AU::Clock {
public:
    int64_t now = 1000000000, unixNow = 1800000000;
    uint32_t ms = 0;
    double random = 0.5;
    int64_t Now() override { return now; }
    int64_t UnixNow() override { return unixNow; }
    uint32_t Milliseconds() override { return ms; }
    std::string Today() override { return "14.12.2026"; }
    std::string NowText() override { return "14.12.2026 10:00:00"; }
    // Adds to the counter at once instead of sleeping.
    void Wait(uint32_t w) override { ms += w; }
    double Random() override { return random; }
};

// Fake machine: processes, elevation and signature checks are scripted, while files and update
// folders are real paths under a temporary folder.
class Machine : public AU::Machine {
public:
    explicit Machine(const fs::path& temp) : temp_(temp) {}
    std::vector<std::string> log;
    AU::TestModeValues testMode;
    // FileExists is true for these or for any real regular file.
    std::set<std::string> files;  // paths (of the product) that exist besides real ones
    std::map<std::string, std::vector<uint32_t>> running;
    std::vector<std::pair<uint32_t, AU::ShutDown>> ended;
    // When true, ending any one process clears the whole running map, so every program looks gone.
    bool closeEnds = true;  // ending a process ends it
    std::vector<std::string> started;  // command lines
    struct Elevated {
        std::string file, arguments, folder;
    };
    std::vector<Elevated> elevated;
    // Also the exit code every started setup reports.
    int64_t setupExit = 0;  // -1: not started
    // how long the started setup runs, on the clock's millisecond counter
    // (clock given); waiting for it moves that clock on
    uint32_t setupRunsMs = 0;
    Clock* clock = nullptr;
    // setupsRunning counts Setup objects destroyed before a WaitForEnd call returned true.
    int setupsWaitedFor = 0, setupsRunning = 0;  // dropped while it still ran
    bool signerAccepts = true;
    bool lockFree = true, folderMade = true;
    // Live Counted handles per kind; 0 after a run means every hold was released.
    int locksHeld = 0, foldersHeld = 0, filesHeld = 0;
    std::vector<std::string> deleted;

    uint32_t ProcessId() override { return 77; }
    void Log(const std::string& line) override { log.push_back(line); }
    AU::TestModeValues ReadTestMode() override { return testMode; }
    bool DeveloperMode() override { return false; }
    std::vector<std::string> looked;  // every path asked about
    bool FileExists(const std::string& path) override {
        looked.push_back(path);
        std::error_code ec;
        // The error_code form turns an unreadable path into false instead of an exception.
        return files.count(path) || fs::is_regular_file(path, ec);
    }
    int64_t FileSize(const std::string& path) override {
        std::error_code ec;
        const auto n = fs::file_size(path, ec);
        return ec ? -1 : int64_t(n);
    }
    // The whole file is read first; on false, text still holds all of it.
    bool ReadBounded(const std::string& path, uint64_t limit, std::string& text) override {
        text = fixture::Read(path);
        return text.size() <= limit;
    }
    bool CopyNew(const std::string& from, const std::string& to) override {
        std::error_code ec;
        // copy_file with default options fails when to already exists, giving false.
        return fs::copy_file(from, to, ec);
    }
    // Logged before removal, so a path that did not exist is still recorded.
    void Delete(const std::string& path) override {
        deleted.push_back(path);
        std::error_code ec;
        fs::remove(path, ec);
    }
    // Goes through FileExists, so the path also lands in looked.
    std::unique_ptr<AU::Held> HoldFile(const std::string& path, std::string& why) override {
        if (!FileExists(path)) {
            why = "not found";
            return nullptr;
        }
        return std::make_unique<Counted>(filesHeld);
    }
    // Folders are KAU_1, KAU_2, … under temp_, numbered across every call on this Machine;
    // releasing the handle does not remove the folder.
    std::unique_ptr<AU::Held> MakeUpdateFolder(std::string& path) override {
        if (!folderMade) return nullptr;
        path = (temp_ / ("KAU_" + std::to_string(++folders_))).string();
        fs::create_directories(path);
        return std::make_unique<Counted>(foldersHeld);
    }
    // The name is recorded even when the lock is refused.
    std::unique_ptr<AU::Held> TakeUpdateLock(const std::string& name) override {
        lockName = name;
        if (!lockFree) return nullptr;
        return std::make_unique<Counted>(locksHeld);
    }
    std::string lockName;
    bool SignerAccepts(const std::string&, std::string& why) override {
        if (!signerAccepts) why = "not signed by the publisher";
        return signerAccepts;
    }
    // Returns the raw text unchanged; the other arguments are ignored.
    std::string ExpandProgram(const std::string& raw, const std::string&, const std::string&,
                              const std::string&) override {
        return raw;
    }
    std::vector<uint32_t> ProcessesOf(const std::string& program) override {
        auto it = running.find(program);
        return it == running.end() ? std::vector<uint32_t>() : it->second;
    }
    void EndProcess(uint32_t pid, AU::ShutDown how) override {
        ended.emplace_back(pid, how);
        if (closeEnds) running.clear();
    }
    bool StartProgram(const std::string&, const std::string& commandLine, bool) override {
        started.push_back(commandLine);
        return true;
    }
    // The call is logged even when declined, so a declined run still adds an entry.
    std::unique_ptr<AU::ElevatedProgram> StartElevated(uintptr_t, const std::string& file,
                                                       const std::string& arguments, const std::string& folder,
                                                       std::string& why) override {
        elevated.push_back({file, arguments, folder});
        if (setupExit < 0) {
            why = "the elevation was declined";
            return nullptr;
        }
        return std::make_unique<Setup>(*this);
    }
    bool Logged(const std::string& part) const {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    // A started setup that ends setupRunsMs after its start.
    class Setup : public AU::ElevatedProgram {
    public:
        // start_ is the clock's ms at creation, or 0 without a clock.
        explicit Setup(Machine& m) : m_(m), start_(m.clock ? m.clock->ms : 0) {}
        ~Setup() override {
            if (!ended_) ++m_.setupsRunning;
        }
        // Without a clock the setup ends at once; otherwise left = setupRunsMs minus time spent,
        // clamped at 0. E.g. runs 5000, started at 1000, now 3000: left 3000, so WaitForEnd(1000)
        // moves the clock to 4000 and returns false, and WaitForEnd(5000) moves it to 7000 and
        // returns true.
        bool WaitForEnd(uint32_t ms) override {
            ++m_.setupsWaitedFor;
            if (!m_.clock) return ended_ = true;
            const uint32_t spent = m_.clock->ms - start_;
            const uint32_t left = m_.setupRunsMs > spent ? m_.setupRunsMs - spent : 0;
            m_.clock->ms += ms < left ? ms : left;
            return ended_ = ms >= left;
        }
        int64_t ExitCode() override { return m_.setupExit; }

    private:
        Machine& m_;
        uint32_t start_;
        bool ended_ = false;
    };
    // Counts itself in while it lives.
    class Counted : public AU::Held {
    public:
        // Holds a reference to one of Machine's counters, so it must not outlive the Machine.
        explicit Counted(int& n) : n_(n) { ++n_; }
        ~Counted() override { --n_; }

    private:
        int& n_;
    };
    fs::path temp_;
    int folders_ = 0;
};

// A package file as the builder writes it, with the given package record items.
inline std::string PackageRecord(const std::vector<std::string>& items) {
    std::string r = "|";
    for (const auto& i : items) r += i + "|";
    return r;
}
inline std::string ScrambledToken(const std::string& plain) {
    // A fresh generator seeded with 7 on each call, so every call feeds ScrambleField the same
    // random stream.
    std::mt19937 rng(7);
    return Package::ScrambleField(plain, rng);
}

}  // namespace agentfakes
