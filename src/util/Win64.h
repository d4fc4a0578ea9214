// 64-bit Windows detection and the libraries the program loads at start.
#pragma once

#include <cstdint>

namespace Win64 {

// --- what differs between the 32-bit and the 64-bit build -----------------------
// The same sources build as a 32-bit program (the delivered stub, which on
// 64-bit Windows runs under WOW64) and as a 64-bit program. Every behaviour
// that differs by design follows from these facts:
//   - a 64-bit process is never under WOW64: 64-bit Windows is a given, and
//     no file-system redirection applies to it;
//   - registry reads made for other modules (folders, the spanned-disk prompt
//     value) use the program's own view: the 32-bit view for the 32-bit build
//     (so ProgramFilesDir reads "Program Files (x86)" on 64-bit Windows), the
//     64-bit view for the 64-bit build;
//   - the ToolHelp process record is 296 bytes in 32-bit code, 304 in 64-bit.
constexpr bool kProcess64 = sizeof(void*) == 8;
constexpr bool kRegistryView64 = kProcess64;
constexpr unsigned kProcessEntrySize = kProcess64 ? 304 : 296;


// Once per process (also run by this module's static start): restricts the
// library search of the process to the system folder when the system offers
// SetDefaultDllDirectories, and loads shell32, USP10, MSLS31 and RICHED32 from
// the system folder with the open-file error box suppressed, keeping them loaded.
void ModuleStart();
// True when SetDefaultDllDirectories was found and accepted by ModuleStart.
bool SafeDllSearchActive();

// Each looked up by name in the loaded kernel32; cached.
bool HasNativeSystemInfo();
bool HasIsWow64Process();
bool HasWow64Redirection();  // both Wow64Disable- and Wow64RevertWow64FsRedirection

// 64-bit Windows. A 64-bit process: always. A 32-bit one: GetNativeSystemInfo
// present and called, IsWow64Process reporting this process under Wow64, the
// redirection pair, GetSystemWow64DirectoryA and advapi32's RegDeleteKeyExA
// all present. Cached.
bool IsWindows64();
// A 32-bit process on 64-bit Windows (file-system redirection and the 32-bit
// registry view apply to it).
bool UnderWow64();

}  // namespace Win64
