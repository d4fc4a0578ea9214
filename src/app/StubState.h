// Process-wide state of the stub, shared by the roles and the window. One GUI
// thread owns all of it. The setup and the agent never read it: they get what
// they need through Setup::Program and the host the roles hand them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/AgentProtocol.h"
#include "setup/PackageInfo.h"

// Window messages between the plain auto-update program, its X_ copy and
// outside programs (agent/AgentProtocol.h).
constexpr unsigned wm_ShutDown = AgentProtocol::kShutDown;
constexpr unsigned wm_LocalMsg = AgentProtocol::kLocalMsg;
constexpr unsigned wm_AgentMsg = AgentProtocol::kAgentMsg;

struct StubProcess {
    std::string ownPath, ownFileName, ownFolder;  // folder with trailing backslash
    // An agent's product folder and its per-user folder (see Setup::Program)
    std::string installedFolder, agentHome;
    std::string commandLine, commandTail;
    std::unique_ptr<PackageInfo> own;
    bool autoUpdate = false;  // trailer byte 69
    std::string className = "KelpixStub";
    int32_t shutdownTicks = -1;
    uintptr_t notifyWindow = 0;
    unsigned notifyMessage = 0;
    int exitCode = 0;
    uint32_t closeRequests = 0;   // close requests and destroys of the stub window so far
};

StubProcess& Stub();

// Role tests.
bool IsPlainAutoUpdateProgram();
bool IsXCopy();
bool IsXCopyRunning();
// The spanned restart's Y_ copy: a spanned setup started with /SpanCdLvl=2, named Y_..., and
// lying in a SETUP_ folder of the temporary folder. Only it deletes itself
// and its folder when it ends.
bool IsYCopy();
std::string AgentName();
std::string XCopyPath();  // the agent's per-user folder + "X_" + own file name

// Posts a notification to the window registered with wm_LocalMsg.
void Notify(uintptr_t code, intptr_t value);
