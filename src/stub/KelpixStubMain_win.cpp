// Program entry of KelpixStub.
#include <windows.h>

#include <string>

#include "util/KDebug.h"

namespace {

// Per-build text: the package builder writes fresh random characters between
// the two markers of every setup it makes. Nothing reads it.
const char kBuildText[80] = "BRAVO*oak"
                            "0000000000000000000000000000000000000000000000000000000000000"
                            "DELTA*elm";

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // keep the build text in the image
    asm volatile("" : : "r"(kBuildText) : "memory");
    const std::string cmdLine = GetCommandLineA();
    dbg::WriteLn(Pid() + " ==== STUB START ====> " + cmdLine + "<");

    const int exitCode = 0;

    dbg::WriteLn(Pid() + " ==== STUB END ====> " + cmdLine + "<");
    dbg::WriteLn();
    return exitCode;
}
