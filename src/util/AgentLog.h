// The agent log: a text file beside the auto-update program (X_ + its name +
// ".log") that the agent, the setups it runs and the signer check write to.
// It is written only once the program has turned it on (a package that asks
// for it); until then every line is dropped.
#pragma once

#include <cstdint>
#include <string>

// Turns the log on: lines go to AgentLogPath(ownPath), each with the prefix
// ("   " for the plain program, " X " for its X_ copy).
void StartAgentLog(const std::string& ownPath, const std::string& prefix);

// One line of the log, when it is on.
void AgentLog(const std::string& message);

std::string AgentLogPath(const std::string& ownPath);
// One line: "dd/mm/yy HH:NN:SS", blank, thread id right-aligned in five, prefix, message.
std::string AgentLogLine(const std::string& stamp, uint32_t threadId, const std::string& prefix,
                         const std::string& message);
