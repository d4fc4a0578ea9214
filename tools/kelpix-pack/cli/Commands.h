// The subcommands of kelpix-pack: each adds its options to its CLI11
// subcommand and runs from what was parsed, returning the exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "AgentFiles.h"
#include "PackageBuilder.h"

namespace PackCli {

// Options of the build subcommand: o receives values directly, the strings hold raw text for
// CmdBuild to check, and the CLI::Option pointers start null.
struct BuildCli {
    Pack::BuildOptions o;
    std::pair<std::string, std::string> web;  // URL FULLSETUP
    std::string signer, webSize, flags, level, blockSize, volumeSize, threads, seed, productVersion;
    // Compression is zlib unless the option overrides it.
    std::string compression = "zlib", dictionary;
    bool alwaysTempNote = false, spanned = false, activityBar = false, agentLog = false;
    bool webSetup = false, askDownload = false, createAgent = false, agentProgram = false;
    bool quiet = false, unpinnedUpdates = false;
    CLI::Option *token = nullptr, *webUrl = nullptr, *webFile = nullptr, *webToken = nullptr;
};
void AddBuild(CLI::App& app, BuildCli& b);
int CmdBuild(BuildCli& b, const CLI::App& app);

// These take only paths and a flag, so they need no option struct.
int CmdList(const std::string& path);
int CmdVerify(const std::string& path);
int CmdExtract(const std::string& package, const std::string& dir, bool quiet);

// Shared by scramble and unscramble; key is only ever set by scramble, which alone adds --key.
struct ScrambleCli {
    bool hex = false;
    std::string key, in, out, text;
};
void AddScramble(CLI::App& app, ScrambleCli& s, bool scramble);
int CmdScramble(const ScrambleCli& s, const CLI::App& app, bool scramble);

// Raw option strings that CmdPublish validates into o; set keeps each --set in the order given.
struct PublishCli {
    Pack::PublishOptions o;
    std::string update, inform, out, version, stamp, rollout;
    std::vector<std::string> set;
};
void AddPublish(CLI::App& app, PublishCli& p);
int CmdPublish(PublishCli& p, const CLI::App& app);

struct InformCli {
    std::string token, package, textFile, out;
    bool scrambled = false;
};
void AddInform(CLI::App& app, InformCli& i);
int CmdInform(InformCli& i);

}  // namespace PackCli
