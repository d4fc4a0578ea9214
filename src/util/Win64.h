// 64-bit Windows detection and the libraries the program loads at start.
#pragma once

namespace Win64 {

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

// 64-bit Windows: GetNativeSystemInfo present and called, IsWow64Process
// reporting this process under Wow64, the redirection pair,
// GetSystemWow64DirectoryA and advapi32's RegDeleteKeyExA all present. Cached.
bool IsWindows64();

}  // namespace Win64
