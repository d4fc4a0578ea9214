// What the agent's steps hand on to each other; only the agent's own files
// include this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent/Agent.h"
#include "setup/DescriptorKeys.h"
#include "setup/Records.h"

namespace AU {

// A descriptor is a page of keys and an inform file a page of text: anything
// larger is not what it claims to be.
constexpr uint64_t kDescriptorLimit = 64 * 1024;
constexpr uint64_t kInformLimit = 1024 * 1024;
// The name the update gets in its private download folder.
constexpr const char* kUpdateFileName = "Update.exe";
// The update setup is waited for in steps of this long, and at most
// kUpdateSetupLimitMs in all. An engine may install for an hour on a slow
// machine; a setup still running after two is held by something (a dialog
// no one answers), and the agent, which holds the machine's update lock
// meanwhile and with it every other user's agent, gives the update up.
constexpr uint32_t kSetupLookMs = 60 * 1000;
constexpr uint32_t kUpdateSetupLimitMs = 2 * 3600 * 1000;

inline const char* TF(bool b) { return b ? "TRUE" : "FALSE"; }

// The installed descriptor as the user's agent sees it (its writes go to the
// user's state) and the published copy with the agent's overrides.
struct Agent::Descriptors {
    Descriptors(DescriptorStore& store, IniStore& publishedCopy, const AgentOverrides& overrides)
        : userView(store.Installed(), store.State()), installed(userView), published(publishedCopy, overrides) {}
    UserStateIni userView;
    InstalledDescriptor installed;
    PublishedDescriptor published;
    BoxLook Look(const std::string& caption) {
        return BoxLook{installed.Caption(caption), installed.Buttons(), installed.CharSet()};
    }
};

// A file fetched for the agent: the descriptor and the inform file in memory,
// the update in its private download folder, held open with writing denied
// from its checks to the end of its run.
struct Agent::Fetched {
    std::string content;
    std::string path;
    std::unique_ptr<Held> hold;
    // a descriptor's validators from the server, kept once the copy is taken
    std::optional<std::pair<std::string, std::string>> validators;
};

// An update in progress. Its members go in reverse order: the package is
// let go before its folder is removed, and the lock last.
struct Agent::UpdateRun {
    UpdateRun(DescriptorStore& store, IniStore& publishedCopy, const AgentOverrides& overrides)
        : f(store, publishedCopy, overrides) {}
    Descriptors f;
    std::unique_ptr<Held> lock;  // one update of the product on the machine at a time
    std::string folder;          // the update's private folder, removed with the run
    std::unique_ptr<Held> folderHold;
    Fetched update;              // the package, held against writes to the end of its run
    std::string program;         // the product's program, inside the installed folders
    std::string programName;     // the product as the texts name it
    bool restart = false;        // the program ran and was closed: it is started again afterwards
    bool success = false;        // the update's engine signalled success
    bool givenUp = false;        // its setup ran past the limit and was left running
};

}  // namespace AU
