/*
 * Builds the log file's path and the text of one line; the Windows part decides whether the line
 * is written and where.
 */
#include "util/AgentLog.h"

#include "util/UtilsText.h"

// Example: C:\App\Upd.exe gives C:\App\X_Upd.log, and C:\App\X_Upd.exe gives the same file.
std::string AgentLogPath(const std::string& ownPath) {
    const size_t cut = ownPath.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? "" : ownPath.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? ownPath : ownPath.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    // the plain program and its X_ copy write one file
    if (name.compare(0, 2, "X_") != 0) name = "X_" + name;
    return folder + name + ".log";
}

std::string AgentLogLine(const std::string& stamp, uint32_t threadId, const std::string& prefix,
                         const std::string& message) {
    // Thread 123 becomes "  123", five characters wide.
    return stamp + " " + Utils::PadLeft(std::to_string(threadId), 5, ' ') + prefix + message + "\r\n";
}
