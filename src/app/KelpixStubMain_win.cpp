// Program entry of KelpixStub.
#include <windows.h>

#include <string>

#include "app/StubRoles.h"
#include "util/Win64.h"

namespace {

// Per-build text: the package builder writes fresh random characters between
// the two markers of every setup it makes. Nothing reads it.
const char kBuildText[80] = "BRAVO*oak"
                            "0000000000000000000000000000000000000000000000000000000000000"
                            "DELTA*elm";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // keep the build text in the image
    asm volatile("" : : "r"(kBuildText) : "memory");
    // before anything else loads a library: the safe search and the libraries kept loaded
    Win64::ModuleStart();
    return StubRoles::RunProgram();
}
