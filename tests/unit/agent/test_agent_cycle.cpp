// The agent's update cycle in process, against fakes of its seams: the probe,
// the offer's decisions, the update's steps, the inform page and the
// commands, with the notifications they post and what they write back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "agent/Agent.h"
#include "agent_fakes.h"
#include "util/UtilsText.h"

namespace {

using namespace agentfakes;
using namespace AgentProtocol;

const std::string kToken = "T0KEN-42";
const std::string kDescriptorUrl = "http://updates.test/app/Product.info";
const std::string kUpdateUrl = "http://updates.test/files/Setup2.exe";
const std::string kProgram = "C:\\Prod\\App.exe";

class AgentCycle : public ::testing::Test {
protected:
    fixture::TempDir temp;
    Window window;
    Store store;
    Transport transport;
    Clock clock;
    Machine machine{temp.path};
    std::unique_ptr<PackageInfo> own;
    Setup::Program program;
    std::unique_ptr<AU::Agent> agent;
    std::string update;  // the update package the server offers

    void SetUp() override {
        const std::string agentFile = temp / "Agent.exe";
        fixture::Write(agentFile, Package({"http://updates.test/app", "Product.info", "Agent.exe",
                                           ScrambledToken(kToken), "0"}));
        own = std::make_unique<PackageInfo>(agentFile);
        program.own = own.get();
        program.installedFolder = "C:\\Prod\\";
        program.agentHome = "C:\\Users\\u\\Agent\\";
        store.installed.values = {{"OriginalSetup/VersionOriginal", "1"},
                                  {"OriginalSetup/ProbeSecondsInterval", "3600"},
                                  {"Directories/TargetDir", "C:\\Prod"}};
        update = Package({"http://x", "Product.info", "Agent.exe", ScrambledToken(kToken), "0", "ProductVersion=2"});
        transport.files[kUpdateUrl].body = update;
        Publish("");
    }

    static std::string Package(const std::vector<std::string>& items) {
        return fixture::MakePackage({}, fixture::Trailer(), std::string(1, '\x02'), PackageRecord(items));
    }

    // The published descriptor: an update to version 2 of the size of the
    // package served, with the lines given after it.
    void Publish(const std::string& more, const std::string& etag = "") {
        Served& d = transport.files[kDescriptorUrl];
        d.body = "[NewSetup]\r\nDownloadURL_UPDATE=http://updates.test/files\r\nNameOfUpdateFile=Setup2.exe\r\n"
                 "SizeOfUpdateFile=" +
                 std::to_string(transport.files[kUpdateUrl].body.size()) +
                 "\r\nVersionNew=2\r\nStamp=7\r\nRunningProcess=" + kProgram +
                 "\r\nShutDownMethod=Using WM_CLOSE\r\nRestartProcess=1\r\n" + more;
        d.etag = etag;
    }

    AU::Agent& Agent() {
        if (!agent) agent = std::make_unique<AU::Agent>(
                        program, AU::Agent::Seams{window, store, transport, clock, machine}, AU::AgentStart());
        return *agent;
    }
    // A check now (command 31) and the tick that makes it.
    void ProbeNow(intptr_t argument = 0) {
        Agent().Command(kPerformUpdateCycle, argument);
        Agent().Tick();
    }
    std::string State(const std::string& key) const { return store.state.Get("OriginalSetup/" + key); }
    // The installed version as the user's agent sees it.
    int32_t Version() {
        AU::UserStateIni view(store.installed, store.state);
        return AU::InstalledDescriptor(view).VersionOriginal();
    }
    std::vector<uintptr_t> NotificationCodes() const {
        std::vector<uintptr_t> codes;
        for (const auto& n : window.notifications) codes.push_back(n.first);
        return codes;
    }
};

TEST_F(AgentCycle, AnUpdateRunsEveryStepInOrderAndIsRecorded) {
    machine.running[kProgram] = {501};
    machine.files.insert(kProgram);
    machine.files.insert("C:\\Prod\\Agent.exe");
    transport.files[kDescriptorUrl].etag = "\"v7\"";
    ProbeNow();

    // fetch the descriptor, fetch the update, run its setup: each begins and ends
    const std::vector<std::pair<uintptr_t, intptr_t>> want = {
        {kNotifyDescriptorFetch, kBegins}, {kNotifyDescriptorFetch, kEnds}, {kNotifyFileFetch, kBegins},
        {kNotifyFileFetch, kEnds},         {kNotifySetupRun, kBegins},      {kNotifySetupRun, kEnds}};
    EXPECT_EQ(window.notifications, want);
    EXPECT_EQ(Agent().LastOffer(), AU::kOfferTaken);
    // the descriptor's copy is saved whole, with its validator for the next probe
    EXPECT_EQ(store.published, transport.files[kDescriptorUrl].body);
    EXPECT_EQ(AU::InstalledDescriptor::FromHex(State("PublishedETagHex")), "\"v7\"");
    // one size query, then the update into a folder of its own
    EXPECT_EQ(transport.sizeQueries, std::vector<std::string>{kUpdateUrl});
    ASSERT_EQ(machine.elevated.size(), 1u);
    const auto& run = machine.elevated[0];
    EXPECT_EQ(run.file, run.folder + "\\Update.exe");
    EXPECT_EQ(run.arguments, "/InstalledInfoFile=\"C:\\Prod\\Product.original\" "
                             "/OriginalInfoFile=\"C:\\Users\\u\\Agent\\Product.info\" /AutoUpdateProg");
    // the product was closed, started again, and the agent starts its new self and ends
    ASSERT_EQ(machine.ended.size(), 1u);
    EXPECT_EQ(machine.ended[0].first, 501u);
    EXPECT_EQ(machine.ended[0].second, AU::ShutDown::Close);
    ASSERT_EQ(machine.started.size(), 2u);
    EXPECT_EQ(machine.started[0], "\"" + kProgram + "\"");
    EXPECT_EQ(machine.started[1].rfind("\"C:\\Prod\\Agent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=", 0), 0u);
    EXPECT_EQ(window.events.back(), "destroy");
    // written back to the user's state, never to the installed descriptor
    EXPECT_EQ(Version(), 2);
    EXPECT_EQ(State("Stamp"), "7");
    EXPECT_EQ(State("ProbeSecondsLast"), std::to_string(clock.now));
    EXPECT_EQ(State("ReAskSecondsLast"), std::to_string(clock.now));
    EXPECT_EQ(store.installed.Get("OriginalSetup/VersionOriginal"), "1");
    // the lock, the folder and the held package are let go with the run
    EXPECT_EQ(machine.lockName.rfind("Global\\KelpixUpdate.Agent.", 0), 0u);
    EXPECT_EQ(machine.locksHeld, 0);
    EXPECT_EQ(machine.foldersHeld, 0);
    EXPECT_EQ(machine.filesHeld, 0);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(Agent().State(), AgentState::Idle);
}

TEST_F(AgentCycle, OffersThatDoNotHoldStopBeforeTheDownload) {
    const struct {
        const char* what;
        std::string installed;  // VersionOriginal
        std::string more;       // lines after the offer
        int serverSize;         // the size the server gives; -1: as published
        int code;
        bool sizeQueried;
    } cases[] = {
        {"not newer", "2", "", -1, AU::kOfferNotNewer, false},
        {"not for this version", "1", "ValidVersions=5,6\r\n", -1, AU::kOfferNotForThisVersion, false},
        {"another size on the server", "1", "", 10, AU::kOfferSizeMismatch, true},
        // (the rollout is the last word: the code is what the earlier steps decided)
        {"outside the rollout", "1", "RolloutPercent=0\r\n", -1, AU::kOfferTaken, false},
        {"no installed version", "", "", -1, AU::kOfferNoInstalledVersion, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent.reset();
        store.state.values.clear();
        machine.elevated.clear();
        transport.sizeQueries.clear();
        window.notifications.clear();
        store.installed.values["OriginalSetup/VersionOriginal"] = c.installed;
        transport.files[kUpdateUrl].body = c.serverSize < 0 ? update : std::string(size_t(c.serverSize), 'x');
        Publish(c.more);
        if (c.serverSize >= 0)  // the descriptor announces the package's size
            transport.files[kDescriptorUrl].body = Utils::Replace(
                transport.files[kDescriptorUrl].body, "SizeOfUpdateFile=" + std::to_string(c.serverSize),
                "SizeOfUpdateFile=" + std::to_string(update.size()));
        ProbeNow();
        EXPECT_EQ(Agent().LastOffer(), c.code);
        EXPECT_EQ(!transport.sizeQueries.empty(), c.sizeQueried);
        EXPECT_EQ(transport.RequestsFor(kUpdateUrl), 0u);
        EXPECT_TRUE(machine.elevated.empty());
        EXPECT_EQ(NotificationCodes(), (std::vector<uintptr_t>{kNotifyDescriptorFetch, kNotifyDescriptorFetch}));
        EXPECT_EQ(Version(), std::atoi(c.installed.c_str()));
    }
}

TEST_F(AgentCycle, AnAddressThatIsNotAWebAddressIsNeverLookedAt) {
    const char* const addresses[] = {"\\\\evil.example\\share", "C:\\Users\\u\\Downloads", "file://evil/x"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        agent.reset();
        machine.looked.clear();
        machine.log.clear();
        transport.sizeQueries.clear();
        Publish("");
        Served& d = transport.files[kDescriptorUrl];
        d.body = Utils::Replace(d.body, "DownloadURL_UPDATE=http://updates.test/files",
                                std::string("DownloadURL_UPDATE=") + address);
        // a file the address would find, were it looked at
        machine.files.insert(std::string(address) + "\\Setup2.exe");
        ProbeNow();
        for (const std::string& path : machine.looked) EXPECT_EQ(path.find(address), std::string::npos) << path;
        EXPECT_TRUE(transport.sizeQueries.empty());
        EXPECT_TRUE(machine.elevated.empty());
        EXPECT_NE(Agent().LastOffer(), AU::kOfferTaken);
        EXPECT_TRUE(machine.Logged("Refused address from the descriptor"));
        EXPECT_EQ(Version(), 1);
    }
}

TEST_F(AgentCycle, DescriptorsThatAreNotWholeLeaveTheSavedCopy) {
    const std::string saved = "[NewSetup]\r\nVersionNew=1\r\n";
    const struct {
        const char* what;
        std::string body, error;
        bool saveFails;
        const char* logged;
    } cases[] = {
        {"an error page", "<html><title>404 Not Found</title></html>", "", false, "kept as it was"},
        {"a transfer that failed", "", "cut short", false, "cut short"},
        {"empty", "", "", false, "File Not Found"},
        {"a copy that cannot be written", "", "", true, "Unable to write file (disk full)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent.reset();
        machine.log.clear();
        store.published = saved;
        store.saveFails = c.saveFails;
        Publish("");
        Served& d = transport.files[kDescriptorUrl];
        if (!c.saveFails) d.body = c.body;
        d.error = c.error;
        ProbeNow();
        EXPECT_EQ(store.published, saved);
        EXPECT_EQ(Agent().LastOffer(), AU::kOfferNotFetched);
        EXPECT_TRUE(machine.Logged(c.logged)) << (machine.log.empty() ? "" : machine.log.back());
    }
}

TEST_F(AgentCycle, AFailedProbeBacksOffAndASuccessEndsIt) {
    Served& d = transport.files[kDescriptorUrl];
    const std::string body = d.body;
    d.status = 503, d.retryAfter = "3600", d.error = "503 Service Unavailable", d.body.clear();
    ProbeNow();
    EXPECT_EQ(State("ProbeNotBefore"), std::to_string(clock.now + 3600));
    EXPECT_EQ(State("ProbeFailures"), "1");
    EXPECT_TRUE(machine.Logged("the server asked to retry after 3600 s"));
    // a scheduled tick within the hour does not probe
    const size_t before = transport.requests.size();
    clock.now += 1800;
    store.state.values["OriginalSetup/ProbeSecondsLast"] = "0";
    Agent().Tick();
    EXPECT_EQ(transport.requests.size(), before);
    // a later probe that works clears the back-off
    d.status = 200, d.error.clear(), d.body = body;
    store.installed.values["OriginalSetup/VersionOriginal"] = "2";  // nothing to install
    clock.now += 3600;
    Agent().Tick();
    EXPECT_EQ(transport.requests.size(), before + 1);
    EXPECT_EQ(State("ProbeFailures"), "0");
    EXPECT_EQ(State("ProbeNotBefore"), "0");
}

TEST_F(AgentCycle, AnUnchangedDescriptorIsAskedForConditionallyAndTheCopyUsed) {
    store.installed.values["OriginalSetup/VersionOriginal"] = "2";  // the offer is seen, not taken
    Publish("", "\"e1\"");
    transport.files[kDescriptorUrl].honoursIfNoneMatch = true;
    ProbeNow();
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].headers, "");
    ProbeNow();
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_EQ(transport.requests[1].headers, "If-None-Match: \"e1\"\r\n");
    EXPECT_TRUE(machine.Logged("unchanged (304)"));
    EXPECT_EQ(Agent().LastOffer(), AU::kOfferNotNewer);  // decided from the saved copy
    EXPECT_EQ(State("ProbeFailures"), "");
}

TEST_F(AgentCycle, AnUnchangedDescriptorWhoseCopyIsGoneIsFetchedWholeAgain) {
    store.installed.values["OriginalSetup/VersionOriginal"] = "2";  // the offer is seen, not taken
    Publish("", "\"e1\"");
    transport.files[kDescriptorUrl].honoursIfNoneMatch = true;
    ProbeNow();
    store.published.clear();  // the saved copy was removed
    for (int probe = 0; probe < 2; ++probe) {
        SCOPED_TRACE(probe);
        transport.requests.clear();
        ProbeNow();
        ASSERT_FALSE(transport.requests.empty());
        // asked once more without validators, and the copy saved again
        EXPECT_EQ(transport.requests.back().headers, "");
        EXPECT_EQ(store.published, transport.files[kDescriptorUrl].body);
        EXPECT_EQ(Agent().LastOffer(), AU::kOfferNotNewer);
        store.published.clear();
    }
}

TEST_F(AgentCycle, FetchedUpdatesThatFailTheirChecksNeverRun) {
    const struct {
        const char* what;
        std::string package;
        bool signer;
        const char* told;
    } cases[] = {
        {"another token", Package({"u", "i", "a", ScrambledToken("OTHER"), "0", "ProductVersion=2"}), true,
         "Bad Secret Token!"},
        {"no token", Package({"u", "i", "a", "", "0", "ProductVersion=2"}), true, "Bad Secret Token!"},
        {"a signer the rule refuses", "", false, "not signed by the publisher"},
        {"an older version inside", Package({"u", "i", "a", ScrambledToken(kToken), "0", "ProductVersion=1"}), true,
         "the package installs version 1, the descriptor offers 2"},
        // the descriptor's word alone would set the installed version
        {"no version of its own", Package({"u", "i", "a", ScrambledToken(kToken), "0"}), true,
         "the package carries no version of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent.reset();
        window.boxes.clear();
        machine.elevated.clear();
        machine.deleted.clear();
        transport.requests.clear();
        store.state.values.clear();
        machine.signerAccepts = c.signer;
        const std::string package = c.package.empty() ? update : c.package;
        // the same size as announced, so only the checks of the file can refuse it
        transport.files[kUpdateUrl].body = package;
        Publish("");
        ProbeNow();
        EXPECT_EQ(transport.RequestsFor(kUpdateUrl), 1u);
        EXPECT_TRUE(machine.elevated.empty());
        EXPECT_TRUE(window.SawBox(c.told)) << (window.boxes.empty() ? "no box" : window.boxes.back().second);
        EXPECT_EQ(Version(), 1);
        EXPECT_EQ(machine.foldersHeld, 0);
        EXPECT_EQ(machine.filesHeld, 0);
        if (std::string(c.told) == "Bad Secret Token!") {
            EXPECT_EQ(machine.deleted.size(), 1u);
        }
    }
}

TEST_F(AgentCycle, TheUserOrTheMachineCanEndAnUpdateBeforeItsSetup) {
    const struct {
        const char* what;
        std::string more;
        std::deque<bool> answers;
        bool lockFree;
        bool downloaded;
    } cases[] = {
        {"download declined", "RequestConfirmationBeforeDownload=1\r\n", {false}, true, false},
        {"install declined", "RequestConfirmationBeforeInstall=1\r\n", {false}, true, true},
        {"close request cancelled", "", {false}, true, true},
        {"another agent updates", "", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent.reset();
        machine.elevated.clear();
        transport.requests.clear();
        store.state.values.clear();
        window.answers = c.answers;
        machine.lockFree = c.lockFree;
        machine.running[kProgram] = {501};
        Publish(c.more);
        if (std::string(c.what) == "close request cancelled")
            transport.files[kDescriptorUrl].body = Utils::Replace(transport.files[kDescriptorUrl].body,
                                                                  "Using WM_CLOSE", "Issue a Message Box");
        ProbeNow();
        EXPECT_EQ(transport.RequestsFor(kUpdateUrl), c.downloaded ? 1u : 0u);
        EXPECT_TRUE(machine.elevated.empty());
        EXPECT_EQ(Version(), 1);
        EXPECT_EQ(machine.locksHeld, 0);
        EXPECT_EQ(machine.foldersHeld, 0);
    }
    EXPECT_TRUE(machine.Logged("Another update of this product runs"));
}

TEST_F(AgentCycle, ASetupThatFailsOrIsNotAllowedLeavesTheVersion) {
    for (int64_t exit : {int64_t(1), int64_t(-1)}) {
        SCOPED_TRACE(exit);
        agent.reset();
        machine.started.clear();
        window.events.clear();
        store.state.values.clear();
        machine.setupExit = exit;
        machine.running[kProgram] = {501};
        machine.files.insert(kProgram);
        ProbeNow();
        EXPECT_EQ(machine.elevated.size(), exit == 1 ? 1u : 2u);
        EXPECT_EQ(Version(), 1);
        // the closed product is started again; the agent does not start itself anew
        EXPECT_EQ(machine.started, std::vector<std::string>{"\"" + kProgram + "\""});
        EXPECT_TRUE(std::find(window.events.begin(), window.events.end(), "destroy") == window.events.end());
    }
    EXPECT_TRUE(machine.Logged("Update setup not started: the elevation was declined"));
}

// The update setup runs elevated and may be held by anything (a dialog no
// one answers): the agent waits for it two hours at most, then gives the
// update up as failed and lets the machine's update lock go; the setup is
// left running.
TEST_F(AgentCycle, TheUpdateSetupIsWaitedForTwoHoursAtMost) {
    constexpr uint32_t kHour = 3600u * 1000u;
    const struct {
        uint32_t runsMs;
        bool ended;
    } cases[] = {{0, true}, {kHour, true}, {2 * kHour - 1000, true}, {2 * kHour + 60000, false}, {10 * kHour, false}};
    machine.clock = &clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runsMs);
        agent.reset();
        store.state.values.clear();
        machine.log.clear();
        machine.started.clear();
        machine.setupsRunning = 0;
        machine.setupRunsMs = c.runsMs;
        machine.running[kProgram] = {501};
        machine.files.insert(kProgram);
        machine.files.insert("C:\\Prod\\Agent.exe");
        const uint32_t before = clock.ms;
        ProbeNow();
        ASSERT_EQ(machine.setupsWaitedFor > 0, true);
        const uint32_t waited = clock.ms - before;
        EXPECT_EQ(Version(), c.ended ? 2 : 1);
        EXPECT_EQ(machine.Logged("Update setup ended with 0"), c.ended);
        EXPECT_EQ(machine.Logged("Update setup still runs after 7200 s: the update is given up"), !c.ended);
        EXPECT_EQ(machine.setupsRunning, c.ended ? 0 : 1);  // never ended by the agent
        EXPECT_EQ(machine.locksHeld, 0);
        // the wait ends with the setup, or at the limit (the run's other waits take seconds)
        EXPECT_GE(waited, c.ended ? c.runsMs : 2 * kHour);
        EXPECT_LT(waited, (c.ended ? c.runsMs : 2 * kHour) + 60000);
        // after the setup the product and the agent start again; the
        // product is not started beside a setup that may still install it
        EXPECT_EQ(machine.started.size(), c.ended ? 2u : 0u);
    }
}

TEST_F(AgentCycle, AnInformOfferShowsItsPageWithASafeLink) {
    const struct {
        const char* link;
        const char* shownLink;
    } cases[] = {{"https://example.test/news", "https://example.test/news"}, {"file:///C:/evil.exe", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        agent.reset();
        window.pages.clear();
        store.state.values.clear();
        transport.files["http://updates.test/files/News.txt"].body =
            "|" + ScrambledToken(kToken) + "|||<B>Version 2</B> is out";
        Publish(std::string("[General]\r\nAutoInform=1\r\n[AutoInform]\r\nNameOfInformFile=News.txt\r\n"
                            "SizeOfInformFile=") +
                std::to_string(transport.files["http://updates.test/files/News.txt"].body.size()) +
                "\r\nDownloadURL_INFORM=" + c.link + "\r\n");
        ProbeNow();
        ASSERT_EQ(window.pages.size(), 1u);
        EXPECT_EQ(window.pages[0].text, "<B>Version 2</B> is out");
        EXPECT_EQ(window.pages[0].link, c.shownLink);
        EXPECT_EQ(Version(), 2);  // seen: not shown again
        EXPECT_TRUE(machine.elevated.empty());
    }
}

TEST_F(AgentCycle, ACheckTheUserAskedForAsksFirstAndSaysWhatCameOfIt) {
    store.installed.values["AutoUpdate/s21"] = "Nothing new";
    store.installed.values["OriginalSetup/VersionOriginal"] = "2";
    // declined: nothing is fetched
    window.answers = {false};
    ProbeNow(kUserCheckArgument);
    EXPECT_TRUE(transport.requests.empty());
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].first, AU::Box::YesNo);
    // agreed: the probe runs and its outcome is told
    window.answers = {true};
    ProbeNow(kUserCheckArgument);
    EXPECT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(window.boxes.back().first, AU::Box::Attention);
    EXPECT_EQ(window.boxes.back().second, "Nothing new");
    // no connection: the error box
    transport.connected = false;
    ProbeNow(kUserCheckArgument);
    EXPECT_EQ(window.boxes.back().first, AU::Box::Error);
    // a scheduled check asks nobody
    const size_t boxes = window.boxes.size();
    transport.connected = true;
    ProbeNow();
    EXPECT_EQ(window.boxes.size(), boxes);
}

TEST_F(AgentCycle, CommandsReadAndWriteTheUserStateAndSteerTheCycle) {
    store.installed.values["OriginalSetup/ProbeSecondsLast"] = "4294967301";  // 2^32 + 5: the low bits answer
    EXPECT_EQ(Agent().Command(kReadVersionOriginal, 0), 1);
    EXPECT_EQ(Agent().Command(kReadProbeInterval, 0), 3600);
    EXPECT_EQ(Agent().Command(kReadProbeLast, 0), 5);
    EXPECT_EQ(Agent().Command(kReadAgentState, 0), intptr_t(AgentState::Idle));
    const struct {
        Command write, read;
        const char* key;
    } writes[] = {{kWriteProbeInterval, kReadProbeInterval, "ProbeSecondsInterval"},
                  {kWriteReAskInterval, kReadReAskInterval, "ReAskSecondsInterval"},
                  {kWriteProbeLast, kReadProbeLast, "ProbeSecondsLast"},
                  {kWriteReAskLast, kReadReAskLast, "ReAskSecondsLast"}};
    for (const auto& w : writes) {
        EXPECT_EQ(Agent().Command(w.write, -7), 0);
        EXPECT_EQ(State(w.key), "-7") << w.key;
        EXPECT_EQ(Agent().Command(w.read, 0), -7) << w.key;
    }
    EXPECT_EQ(store.installed.Get("OriginalSetup/ProbeSecondsInterval"), "3600");
    EXPECT_EQ(Agent().Command(99, 1), 0);  // unknown: nothing
    // 32: the next tick fetches the descriptor only, decides nothing
    Agent().Command(kJustDownloadInfoFile, 0);
    Agent().Tick();
    EXPECT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(store.published, transport.files[kDescriptorUrl].body);
    EXPECT_EQ(Agent().LastOffer(), AU::kOfferNotFetched);
    EXPECT_FALSE(machine.Logged("GetOkToPerformAU"));
    EXPECT_EQ(Agent().Command(kReadVersionNew, 0), 2);
}

TEST_F(AgentCycle, OverridesFromCommandsChangeTheQuestions) {
    // the override of byte 1 asks before the download although the descriptor does not
    uintptr_t command = 0;
    for (uintptr_t c = kSetOverrideFirst; c <= kSetOverrideLast; ++c)
        if (AU::AgentOverrides::ByteOfCommand(c) == 1) command = c;
    ASSERT_NE(command, 0u);
    Agent().Command(command, 1);
    window.answers = {false};
    ProbeNow();
    EXPECT_EQ(transport.RequestsFor(kUpdateUrl), 0u);
    ASSERT_FALSE(window.boxes.empty());
    EXPECT_EQ(window.boxes.back().first, AU::Box::YesNo);
}

TEST_F(AgentCycle, ShutdownTicksCountDownToTheEndOfTheLoop) {
    window.shutdownTicks = 2;
    for (int i = 0; i < 3; ++i) Agent().Tick();
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "quit"), 1);
    EXPECT_EQ(window.shutdownTicks, -1);
}

TEST_F(AgentCycle, TestModeTakesTheMachinesLocationOnlyForToday) {
    const std::string folder = (temp.path / "offers").string();
    std::filesystem::create_directories(folder);
    fixture::Write(folder + "\\Product.info", transport.files[kDescriptorUrl].body);
    fixture::Write(folder + "\\Setup2.exe", update);
    machine.testMode = {"1", "14.12.2026", folder, true};
    ProbeNow();
    // the update came from the folder, not the server
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_EQ(machine.elevated.size(), 1u);
    EXPECT_TRUE(machine.Logged("Test mode values under HKEY_CURRENT_USER are ignored"));
    // a stale date: the server again
    agent.reset();
    machine.testMode.date = "13.12.2026";
    store.state.values.clear();
    ProbeNow();
    EXPECT_EQ(transport.RequestsFor(kDescriptorUrl), 1u);
}

}  // namespace
