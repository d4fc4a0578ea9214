// Runs a console command with its standard output and error captured, and
// opens files with the shell.
#pragma once

#include <cstdint>
#include <string>

namespace ExecPipe {

struct Result {
    bool ok = false;        // the command ran and ended with exit code 0
    std::string out;        // standard output, converted from the OEM to the ANSI code page
    std::string err;        // standard error, converted the same way; or why the start failed
    uint32_t exitCode = 0;  // 21 when the command could not be started
};

// Exit code reported for a child that was ended at the time limit.
constexpr uint32_t kTimedOut = 1460;  // ERROR_TIMEOUT
constexpr uint32_t kDefaultRunLimitMs = 60000;

// program, parameters (see Process::CommandLine), show command for the child's
// window, linger: a responsive wait after the child ended before the pipes are
// read a last time. A child still running after limitMs is terminated; the
// result then has kTimedOut as its exit code and says so in err.
Result RunAndCapture(const std::string& program, const std::string& params, int show, uint32_t lingerMs,
                     uint32_t limitMs = kDefaultRunLimitMs);

// ShellExecuteW with the default verb, owned by the desktop window; true when
// it returned above 32. shell32 is loaded from the system folder. File and
// parameters are UTF-8.
bool ShellOpen(const std::string& file, const std::string& params, int show);

// ShellExecuteExW with a verb ("runas"), waiting until the program has
// started (SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC): the started process's
// handle for the caller to close, or nullptr with GetLastError telling why.
// File, parameters and folder are UTF-8.
void* ShellStart(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& folder, void* window, int show);

}  // namespace ExecPipe
