// Process-wide state of the stub, shared by the roles, the window and the
// setup run. One GUI thread owns all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "setup/TGFileInfo.h"

// Window messages between the plain auto-update program, its X_ copy and
// outside programs. Fixed numbers, not registered messages.
constexpr unsigned wm_ShutDown = 0x0400 + 99;   // 1123
constexpr unsigned wm_LocalMsg = 0x0400 + 100;  // 1124
constexpr unsigned wm_AgentMsg = 0x0400 + 101;  // 1125

struct StubProcess {
    std::string ownPath, ownFileName, ownFolder;  // folder with trailing backslash
    std::string commandLine, commandTail;
    std::unique_ptr<TGFileInfo> own;
    bool autoUpdate = false;  // trailer byte 69
    bool logging = false;     // agent log written
    std::string logPrefix = "   ";
    std::string className = "KelpixStub";
    int32_t shutdownTicks = -1;
    uintptr_t notifyWindow = 0;
    unsigned notifyMessage = 0;
    int exitCode = 0;
    bool abortDownloads = false;
    std::string setupTempFolder;  // made on first use by the setup run
    bool setupRunning = false;    // extraction or engine under way in that folder
    uint32_t closeRequests = 0;   // close requests and destroys of the stub window so far
};

StubProcess& Stub();

// Role tests.
bool IsPlainAutoUpdateProgram();
bool IsXCopy();
bool IsXCopyRunning();
// The spanned restart's Y_ copy: started with /SpanCdLvl=2, named Y_..., and
// lying in a SETUP_ folder of the temporary folder. Only it deletes itself
// and its folder when it ends.
bool IsYCopy();
std::string AgentName();
std::string XCopyPath();  // own folder + "X_" + own file name

// Posts a notification to the window registered with wm_LocalMsg.
void Notify(uintptr_t code, intptr_t value);

// The agent log (X_ + own name + ".log"), written only when logging is on.
void AgentLog(const std::string& message);
std::string AgentLogPath(const std::string& ownPath);
// One line: "dd/mm/yy HH:NN:SS", blank, thread id right-aligned in five, prefix, message.
std::string AgentLogLine(const std::string& stamp, uint32_t threadId, const std::string& prefix,
                         const std::string& message);
