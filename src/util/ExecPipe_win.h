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

// program, parameters (see Process::CommandLine), show command for the child's
// window, linger: a responsive wait after the child ended before the pipes are
// read a last time.
Result RunAndCapture(const std::string& program, const std::string& params, int show, uint32_t lingerMs);

// ShellExecuteA with the default verb, owned by the desktop window; true when
// it returned above 32. shell32 is loaded from the system folder.
bool ShellOpen(const std::string& file, const std::string& params, int show);

}  // namespace ExecPipe
