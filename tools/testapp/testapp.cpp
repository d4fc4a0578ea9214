// ktestapp: a small Windows program the process and file tests start.
//
//   ktestapp --ready FILE [--ignore-close] [--close-after MS]
//       top-level windows (a decoy, the main window, two windows it owns, a
//       hidden one); FILE gets the main window's handle and the process id once
//       they exist. WM_CLOSE ends it with exit code 21 when it came with
//       wParam 15 and lParam 255 (20 otherwise), unless --ignore-close;
//       WM_QUIT ends it with its wParam.
//   ktestapp --print N [--print-err N] [--exit CODE]
//       N bytes to standard output (and standard error), then exits with CODE.
//   ktestapp --sleep MS          no windows; sleeps, exits 0.
//   ktestapp --agent-window CLASS --ready FILE [--hang-until FILE2]
//       a stand-in for an agent's window of class CLASS: wm_AgentMsg answers
//       wParam + lParam, wm_LocalMsg 1, wm_ShutDown ends it (exit code 0).
//       With --hang-until it serves no message (a hung agent) from the moment
//       FILE is written until FILE2 exists.
//   ktestapp --self-delete [--rd] [--short] [--temp DIR] --ready FILE
//       starts the self-delete batch, writes its path to FILE, lingers 1.5 s.
//   Named tasklist.exe it stands in for the system's tasklist: it leaves
//   "tasklist-ran.txt" next to itself, then prints "tasklist.csv" from its own
//   folder when that file exists, else the running processes as CSV.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util/Files.h"

namespace {

bool g_ignoreClose = false;
HWND g_main = nullptr;

std::string Arg(int argc, char** argv, const char* name, const char* dflt) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return dflt;
}

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

void WriteAll(HANDLE h, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        DWORD done = 0;
        if (!WriteFile(h, s.data() + at, DWORD(s.size() - at), &done, nullptr) || done == 0) return;
        at += done;
    }
}

// Writes through a temporary name and renames, so a reader never sees half a file.
void WriteReady(const std::string& file, const std::string& text) {
    const std::string tmp = file + ".tmp";
    Files::WriteFileData(tmp, text, 0, false);
    MoveFileExA(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string Pattern(long n) {
    std::string s;
    s.reserve(size_t(n));
    for (long i = 0; i < n; ++i) s += (i % 100 == 99) ? '\n' : char('a' + i % 26);
    return s;
}

int StandInTasklist() {
    const std::string dir = Files::OwnFolder(true);
    Files::WriteFileData(dir + "tasklist-ran.txt", "ran\r\n", 0, false);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Files::FileExists(dir + "tasklist.csv")) {
        WriteAll(out, Files::ReadWhole(dir + "tasklist.csv"));
        return 0;
    }
    std::string csv = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe))
        csv += "\"" + Files::FileNamePart(pe.szExeFile) + "\",\"" + std::to_string(pe.th32ProcessID) +
               "\",\"Console\",\"1\",\"1,024 K\"\r\n";
    CloseHandle(snap);
    WriteAll(out, csv);
    return 0;
}

LRESULT CALLBACK MainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        if (g_ignoreClose) return 0;
        PostQuitMessage(wp == 15 && lp == 255 ? 21 : 20);
        DestroyWindow(w);
        return 0;
    case WM_TIMER:
        KillTimer(w, 1);
        DestroyWindow(w);
        PostQuitMessage(22);
        return 0;
    default:
        return DefWindowProcA(w, msg, wp, lp);
    }
}

HWND Make(const char* cls, const char* title, DWORD style, HWND owner) {
    return CreateWindowExA(0, cls, title, style, 10, 10, 200, 100, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
}

int Windows(int argc, char** argv) {
    g_ignoreClose = Flag(argc, argv, "--ignore-close");
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KTAppMain";
    RegisterClassA(&wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KTAppOther";
    RegisterClassA(&wc);
    // The decoy comes first in creation order, titled and visible, but owns
    // nothing; the main window owns two others and must win.
    Make("KTAppOther", "KTApp Decoy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
    g_main = Make("KTAppMain", "KTApp Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
    Make("KTAppOther", "KTApp Tool", WS_POPUP | WS_CAPTION | WS_VISIBLE, g_main);
    Make("KTAppOther", "", WS_POPUP, g_main);
    Make("KTAppOther", "", WS_OVERLAPPED, nullptr);
    const long closeAfter = std::atol(Arg(argc, argv, "--close-after", "0").c_str());
    if (closeAfter > 0) SetTimer(g_main, 1, UINT(closeAfter), nullptr);
    const std::string ready = Arg(argc, argv, "--ready", "");
    if (!ready.empty())
        WriteReady(ready, std::to_string(reinterpret_cast<uintptr_t>(g_main)) + "\r\n" +
                              std::to_string(GetCurrentProcessId()) + "\r\n");
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return int(m.wParam);
}

LRESULT CALLBACK AgentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_USER + 99:  // wm_ShutDown
        PostQuitMessage(0);
        return 0;
    case WM_USER + 100:  // wm_LocalMsg
        return 1;
    case WM_USER + 101:  // wm_AgentMsg
        return LRESULT(wParam + WPARAM(lParam));
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

int AgentWindow(int argc, char** argv) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = AgentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    const std::string cls = Arg(argc, argv, "--agent-window", "");
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassA(&wc)) return 1;
    HWND w = Make(wc.lpszClassName, "", WS_OVERLAPPED, nullptr);
    if (!w) return 1;
    WriteReady(Arg(argc, argv, "--ready", ""), std::to_string(GetCurrentProcessId()) + "\r\n");
    const std::string release = Arg(argc, argv, "--hang-until", "");
    // hung: the window's thread reads no message until the release file exists
    if (!release.empty())
        while (GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return int(m.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int argc = __argc;
    char** argv = __argv;
    if (_stricmp(Files::FileNamePart(Files::OwnPath(false)).c_str(), "tasklist.exe") == 0) return StandInTasklist();
    if (Flag(argc, argv, "--print") || Flag(argc, argv, "--print-err")) {
        WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Pattern(std::atol(Arg(argc, argv, "--print", "0").c_str())));
        WriteAll(GetStdHandle(STD_ERROR_HANDLE), Pattern(std::atol(Arg(argc, argv, "--print-err", "0").c_str())));
        return std::atoi(Arg(argc, argv, "--exit", "0").c_str());
    }
    if (Flag(argc, argv, "--sleep")) {
        Sleep(DWORD(std::atol(Arg(argc, argv, "--sleep", "0").c_str())));
        return 0;
    }
    if (Flag(argc, argv, "--self-delete")) {
        const std::string temp = Arg(argc, argv, "--temp", "");
        if (!temp.empty()) {
            SetEnvironmentVariableA("TMP", temp.c_str());
            SetEnvironmentVariableA("TEMP", temp.c_str());
        }
        const std::string batch = Files::SelfDeleteBatch(Flag(argc, argv, "--rd"), Flag(argc, argv, "--short"));
        if (batch.empty()) {
            char err[64];
            wsprintfA(err, "ktestapp: no batch, last error %lu\r\n", GetLastError());
            DWORD done = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), err, DWORD(lstrlenA(err)), &done, nullptr);
        }
        WriteReady(Arg(argc, argv, "--ready", ""), batch + "\r\n");
        Sleep(1500);
        return batch.empty() ? 1 : 0;
    }
    if (Flag(argc, argv, "--agent-window")) return AgentWindow(argc, argv);
    return Windows(argc, argv);
}
