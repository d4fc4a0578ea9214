// What other programs steer the agent with and what it tells them: window
// messages with fixed numbers (not registered ones), the commands of
// wm_AgentMsg and the notifications posted to a registered window. The
// product, its setup engine and kagentctl rely on every number here.
#pragma once

#include <cstdint>

namespace AgentProtocol {

constexpr unsigned kShutDown = 0x0400 + 99;   // wm_ShutDown (1123): wParam = ticks before the agent ends
constexpr unsigned kLocalMsg = 0x0400 + 100;  // wm_LocalMsg (1124): wParam = window, lParam = its message
constexpr unsigned kAgentMsg = 0x0400 + 101;  // wm_AgentMsg (1125): wParam = Command, lParam = argument

// The commands of wm_AgentMsg; each answers 0 unless it reads a value (the
// low 32 bits of it). Any other code does nothing.
enum Command : uintptr_t {
    kReadVersionOriginal = 4,
    kReadVersionNew = 5,
    kReadAgentState = 7,
    kReadProbeInterval = 8,
    kReadReAskInterval = 9,
    kReadProbeLast = 10,
    kReadReAskLast = 11,
    kWriteProbeInterval = 12,  // the values written are the 32-bit argument, sign-extended
    kWriteReAskInterval = 13,
    kWriteProbeLast = 14,
    kWriteReAskLast = 15,
    kSetOverrideFirst = 20,  // 20 to 25: the override bytes, in the order of the /TRANSIENTx= list
    kSetOverrideLast = 25,
    kShutdownAfterTicks = 30,   // answered by the window itself
    kPerformUpdateCycle = 31,   // check now; kUserCheckArgument: the user asked
    kJustDownloadInfoFile = 32, // the next tick only fetches the published descriptor
};
constexpr intptr_t kUserCheckArgument = 2;

// Notifications, posted as (code, value) to the window wm_LocalMsg registered.
enum Notification : uintptr_t {
    kNotifyDescriptorFetch = 40,  // Phase: around fetching the published descriptor
    kNotifyFileFetch = 41,        // Phase: around fetching the update or inform file
    kNotifySetupRun = 42,         // Phase: around running the update's setup
    kNotifyLoopEnded = 43,        // value 0: the agent's message loop has ended
    kNotifyAgentWindow = 50,      // value: the agent's window (answer to wm_LocalMsg)
    kNotifyCommandMessage = 51,   // value: kAgentMsg (answer to wm_LocalMsg)
};
enum Phase : intptr_t { kBegins = 1, kEnds = 2 };

// What kReadAgentState answers.
enum class AgentState : int { Idle = 0, FetchingDescriptor = 1, FetchingFile = 2, RunningSetup = 3 };

// Who the check under way is for: a scheduled one, one the user asked for
// (requested by kPerformUpdateCycle with kUserCheckArgument, it becomes
// UserCheck at the next tick and ends with that tick).
enum class CheckLevel : int { Scheduled = 0, UserCheck = 1, UserCheckRequested = 2 };

}  // namespace AgentProtocol
