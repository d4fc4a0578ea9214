/*
 * Keeps the log's on switch, path and prefix. StartAgentLog sets all three, and AgentLog appends
 * one stamped line per call, doing nothing until StartAgentLog has run.
 */
#include <windows.h>

#include "util/AgentLog.h"
#include "util/Files.h"
#include "util/UtilsWin.h"

namespace {

struct Log {
    bool on = false;
    std::string path;
    std::string prefix = "   ";
} g_log;

}  // namespace

void StartAgentLog(const std::string& ownPath, const std::string& prefix) {
    g_log.on = true;
    g_log.path = AgentLogPath(ownPath);
    g_log.prefix = prefix;
}

void AgentLog(const std::string& message) {
    if (!g_log.on) return;
    Files::AppendText(g_log.path, AgentLogLine(Utils::LogStampNow(false), GetCurrentThreadId(), g_log.prefix, message),
                      0);
}
