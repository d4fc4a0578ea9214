// A setup engine for tests and the demo. The stub starts it with the command
// line it assembled; the engine records what it received and behaves as told
// by its switches (which the package's engine entry carries):
//   /record=FILE      append "cmdline=<command line>", "cwd=<folder>" and
//                     "started=<Unix time in milliseconds>" to FILE
//   /exit=N           exit with code N (default 0)
//   /remove-atom      delete the stub's atom named by /TH_ID= (success signal)
//   /sleep=MS         stay this long before exiting
//   /hold-until=FILE  stay until FILE exists (at most 5 minutes), after the
//                     record is written: a test knows the engine runs and
//                     decides when it ends
//   /dialog-ms=MS     leave a ".SDialog_Class_Name." + thread-mark window open
//                     for MS milliseconds after this process has ended (a
//                     second process holds it)
//   /list-folder      append "file=<name> <size>" for every file of its folder
//   /check-file=NAME  before exiting, append "NAME=present" or "NAME=missing"
//                     (a file of the engine's own folder) to the record file
//   /copy-to=FOLDER   copy its own folder's tree into FOLDER (made new) before
//                     the record is written: a test compares what the stub
//                     unpacked with what was packed
//   /dialog-child=MARK /dialog-ms=MS   (internal) the window-holding process
// Its command line, the paths it is given and the record are UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Where "/name" begins a word of the command line, wherever it stands among
// the stub's, the package's and the user's arguments; npos when absent.
size_t WordAt(const std::string& cmd, const std::string& key) {
    for (size_t at = cmd.find(key); at != std::string::npos; at = cmd.find(key, at + 1))
        if (at == 0 || cmd[at - 1] == ' ' || cmd[at - 1] == '\t') return at;
    return std::string::npos;
}

// The value of "/name=" on the command line (up to the next blank, or a
// quoted value), or empty.
std::string Switch(const std::string& cmd, const std::string& name) {
    const std::string key = "/" + name + "=";
    const size_t at = WordAt(cmd, key);
    if (at == std::string::npos) return "";
    size_t from = at + key.size();
    if (from < cmd.size() && cmd[from] == '"') {
        const size_t end = cmd.find('"', from + 1);
        return cmd.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
    }
    const size_t end = cmd.find(' ', from);
    return cmd.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool Has(const std::string& cmd, const std::string& name) {
    const std::string key = "/" + name;
    const size_t at = WordAt(cmd, key);
    return at != std::string::npos &&
           (at + key.size() == cmd.size() || cmd[at + key.size()] == ' ' || cmd[at + key.size()] == '=');
}

int HoldDialog(const std::string& mark, int ms) {
    const std::string cls = ".SDialog_Class_Name." + mark;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = cls.c_str();
    RegisterClassA(&wc);
    HWND w = CreateWindowA(cls.c_str(), "Setup dialog", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr, wc.hInstance,
                           nullptr);
    const DWORD until = GetTickCount() + DWORD(ms);
    MSG msg;
    while (GetTickCount() < until) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    DestroyWindow(w);
    return 0;
}

// The engine works in UTF-8: its command line, the paths it is given and
// what it records (any folder name works, whatever the code page).
std::wstring W(const std::string& s) {
    std::wstring w(s.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], int(w.size()));
    w.resize(n > 0 ? size_t(n - 1) : 0);
    return w;
}

std::string U(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

FILE* OpenRecord(const std::string& path) { return _wfopen(W(path).c_str(), L"ab"); }

std::string OwnFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string folder = U(self);
    folder.resize(folder.find_last_of('\\') + 1);
    return folder;
}

// Copies the tree of `from` (ending in "\\") into `to` (made here).
void CopyTree(const std::string& from, const std::string& to) {
    CreateDirectoryW(W(to).c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(from + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = U(fd.cFileName);
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CopyTree(from + name + "\\", to + "\\" + name);
        else CopyFileW(W(from + name).c_str(), W(to + "\\" + name).c_str(), TRUE);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

}  // namespace

int main() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long startedMs =
        ((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime) / 10000ULL - 11644473600000ULL;
    const std::string cmd = U(GetCommandLineW());
    const std::string childMark = Switch(cmd, "dialog-child");
    if (!childMark.empty()) return HoldDialog(childMark, std::atoi(Switch(cmd, "dialog-ms").c_str()));

    const std::string thId = Switch(cmd, "TH_ID");
    const std::string record = Switch(cmd, "record");
    const std::string copyTo = Switch(cmd, "copy-to");
    if (!copyTo.empty()) CopyTree(OwnFolder(), copyTo);
    if (!record.empty()) {
        wchar_t cwd[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, cwd);
        if (FILE* f = OpenRecord(record)) {
            std::fprintf(f, "cmdline=%s\r\ncwd=%s\r\nstarted=%llu\r\n", cmd.c_str(), U(cwd).c_str(), startedMs);
            std::fclose(f);
        }
    }
    if (Has(cmd, "list-folder") && !record.empty()) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(W(OwnFolder() + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            if (FILE* f = OpenRecord(record)) {
                do {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        std::fprintf(f, "file=%s %lu\r\n", U(fd.cFileName).c_str(), (unsigned long)fd.nFileSizeLow);
                } while (FindNextFileW(h, &fd));
                std::fclose(f);
            }
            FindClose(h);
        }
    }
    if (Has(cmd, "remove-atom") && !thId.empty()) {
        const std::string atomName = "AutoUpdateAtomTokenByKelpix" + thId;
        const ATOM a = GlobalFindAtomA(atomName.c_str());
        if (a) GlobalDeleteAtom(a);
    }
    const std::string dialogMs = Switch(cmd, "dialog-ms");
    if (!dialogMs.empty() && !thId.empty()) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string child = "\"" + std::string(self) + "\" /dialog-child=" + thId + " /dialog-ms=" + dialogMs;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(self, &child[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            // return only once the dialog window exists
            const std::string cls = ".SDialog_Class_Name." + thId;
            for (int i = 0; i < 200 && !FindWindowA(cls.c_str(), nullptr); ++i) Sleep(20);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    const std::string sleepMs = Switch(cmd, "sleep");
    if (!sleepMs.empty()) Sleep(DWORD(std::atoi(sleepMs.c_str())));
    const std::string release = Switch(cmd, "hold-until");
    if (!release.empty()) {
        const DWORD since = GetTickCount();
        while (GetFileAttributesW(W(release).c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - since < 300000)
            Sleep(50);
    }
    const std::string check = Switch(cmd, "check-file");
    if (!check.empty() && !record.empty()) {
        const bool present = GetFileAttributesW(W(OwnFolder() + check).c_str()) != INVALID_FILE_ATTRIBUTES;
        if (FILE* f = OpenRecord(record)) {
            std::fprintf(f, "%s=%s\r\n", check.c_str(), present ? "present" : "missing");
            std::fclose(f);
        }
    }
    return std::atoi(Switch(cmd, "exit").c_str());
}
