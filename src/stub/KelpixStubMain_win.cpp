// Program entry of KelpixStub.
#include <windows.h>

#include <string>

#include "util/KDebug.h"

namespace {

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::string cmdLine = GetCommandLineA();
    dbg::WriteLn(Pid() + " ==== STUB START ====> " + cmdLine + "<");

    const int exitCode = 0;

    dbg::WriteLn(Pid() + " ==== STUB END ====> " + cmdLine + "<");
    dbg::WriteLn();
    return exitCode;
}
