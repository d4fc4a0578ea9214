// Test helper that plays the user and the outside programs around the stub.
//
//   kwinctl answer-box [--timeout MS] [--key KEY] [--out FILE]
//       waits for a message box (class "KMsgBox"), appends its title, text and
//       button captions to FILE, then answers it with KEY: RETURN, ESCAPE, or a
//       letter, and waits until that box is gone. Exit code 0 when a box was
//       answered, 1 on time-out.
//   kwinctl listen --ready FILE --out FILE [--msg N] [--for MS]
//       a window that registers nothing itself: it writes "<hwnd> <msg>" to
//       the ready file and appends every message N it receives as
//       "code value" lines to the out file, for MS milliseconds.
//   kwinctl send --class NAME --msg N --wparam W --lparam L [--timeout MS]
//       sends a message to the top-level window of that class and prints the
//       result. Exit code 0 when the window answered, 1 when there is no such
//       window, 3 when it did not answer within the time-out (default 5000;
//       then nothing is printed, so a hung window never reads as an answer).
//   kwinctl shot --class NAME --out FILE.png [--timeout MS] [--delay MS] [--until FILE]
//       waits until a window of that class is visible, waits the delay, and
//       saves what the display shows of it as a PNG picture. Exit code 0
//       when saved, 3 when no such window was visible within the time-out
//       or before FILE appeared (so "no window" is told from a helper that
//       failed; with --until, "no window during the whole run"), 1 otherwise.
//       With --ready FILE2 it writes FILE2 once it has begun to look.
//   kwinctl run PROGRAM [ARGS...]
//       starts the program, waits for it and prints "exit=N" with its whole
//       exit code (a Unix exit status keeps only the low 8 bits). With the
//       environment variable KWINCTL_OUT naming a file, the same line also
//       goes there (Wine now and then loses a console program's output).
//   kwinctl run-watched --limit MS PROGRAM [ARGS...]
//       the same, and names every visible top-level window of the program
//       seen while it ran ("window=CLASS|TITLE"); "ms=T" is how long it ran,
//       "exit=timeout" a program ended after MS milliseconds.
//   kwinctl as-user PROGRAM [ARGS...]
//       starts the program with this process's linked token, the user's
//       ordinary (unelevated) rights, waits for it and ends with its exit
//       code. Wine gives every program it starts the full token of an
//       elevated administrator whatever its manifest asks (as a program an
//       elevated installer starts gets it on Windows); this is how the tests
//       start a program unelevated (the user's shell window, below).
//   kwinctl shell --ready FILE [--for MS]
//       a window made the desktop's shell window (SetShellWindow), as the
//       user's explorer is on Windows: writes "shell=HWND" (or "shell=refused")
//       to the ready file and stays for MS milliseconds (default 600000).
//       Wine has no shell window; started with as-user, this is the user's
//       unelevated shell whose token an elevated program may borrow.
//   kwinctl click --class NAME [--timeout MS]
//       clicks the first button of the top-level window of that class.
// answer-box also takes --shot FILE.png: the box as the user sees it.
#include <windows.h>
#include <zlib.h>

#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* Arg(int argc, char** argv, const char* name, const char* dflt) {
    for (int i = 2; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name)) return argv[i + 1];
    return dflt;
}

void Put32BE(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32BE(png, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    Put32BE(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Saves the screen area of a window as an RGB PNG.
bool SaveWindowPng(HWND w, const char* path) {
    RECT r;
    if (!GetWindowRect(w, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    const uint8_t* px = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = px + (size_t(y) * width + x) * 4;
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
        }
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    uLongf zlen = compressBound(uLong(raw.size()));
    std::string z(zlen, '\0');
    compress2(reinterpret_cast<Bytef*>(&z[0]), &zlen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    z.resize(zlen);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32BE(ihdr, uint32_t(width));
    Put32BE(ihdr, uint32_t(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return true;
}

int Shot(int argc, char** argv) {
    const DWORD timeout = DWORD(std::atoi(Arg(argc, argv, "--timeout", "30000")));
    const char* cls = Arg(argc, argv, "--class", "");
    const char* until = Arg(argc, argv, "--until", nullptr);
    HWND w = nullptr;
    bool looked = false;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeout; Sleep(20)) {
        // the end mark is looked at first: a window seen after it is not counted
        const bool last = until && GetFileAttributesA(until) != INVALID_FILE_ATTRIBUTES;
        w = FindWindowA(cls, nullptr);
        if (w && IsWindowVisible(w)) break;
        w = nullptr;
        if (last) break;
        if (!looked) {
            looked = true;
            if (const char* ready = Arg(argc, argv, "--ready", nullptr))
                if (FILE* f = std::fopen(ready, "wb")) std::fclose(f);
        }
    }
    if (!w) return 3;
    Sleep(DWORD(std::atoi(Arg(argc, argv, "--delay", "300"))));
    return SaveWindowPng(w, Arg(argc, argv, "--out", "shot.png")) ? 0 : 1;
}

int AnswerBox(int argc, char** argv) {
    const DWORD timeout = DWORD(std::atoi(Arg(argc, argv, "--timeout", "30000")));
    const std::string key = Arg(argc, argv, "--key", "RETURN");
    const char* out = Arg(argc, argv, "--out", nullptr);
    HWND box = nullptr;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeout; Sleep(50)) {
        box = FindWindowA("KMsgBox", nullptr);
        if (box && IsWindowVisible(box) && FindWindowExA(box, nullptr, "Button", nullptr)) break;
        box = nullptr;
    }
    if (!box) return 1;
    Sleep(200);
    std::string report;
    char buf[8192];
    GetWindowTextA(box, buf, sizeof buf);
    report += std::string("title=") + buf + "\r\n";
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        GetWindowTextA(c, buf, sizeof buf);
        if (lstrcmpiA(cls, "Button") == 0) {
            report += "button=" + std::string(buf) + "\r\n";
        } else {
            // the text control: WM_GETTEXT with an explicit length crosses processes
            const LRESULT n = SendMessageA(c, WM_GETTEXT, sizeof buf, LPARAM(buf));
            report += "text=" + std::string(buf, n > 0 ? size_t(n) : 0) + "\r\n";
        }
    }
    if (out) {
        if (FILE* f = std::fopen(out, "ab")) {
            std::fputs(report.c_str(), f);
            std::fclose(f);
        }
    }
    if (const char* shot = Arg(argc, argv, "--shot", nullptr)) SaveWindowPng(box, shot);
    WPARAM vk = VK_RETURN;
    if (key == "ESCAPE") vk = VK_ESCAPE;
    else if (key.size() == 1) vk = WPARAM(toupper(key[0]));
    PostMessageA(box, WM_KEYDOWN, vk, 0);
    // returns once the box is gone, so that a box found next is a new one
    for (DWORD start = GetTickCount(); IsWindow(box) && GetTickCount() - start < timeout; Sleep(50)) {
    }
    return 0;
}

UINT g_msg = 0;
FILE* g_out = nullptr;

LRESULT CALLBACK ListenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == g_msg && g_out) {
        std::fprintf(g_out, "%lu %ld\r\n", (unsigned long)w, (long)l);
        std::fflush(g_out);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

int Listen(int argc, char** argv) {
    g_msg = UINT(std::atoi(Arg(argc, argv, "--msg", "2024")));
    const DWORD span = DWORD(std::atoi(Arg(argc, argv, "--for", "30000")));
    g_out = std::fopen(Arg(argc, argv, "--out", "listen.txt"), "ab");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ListenProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KelpixListener";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("KelpixListener", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (FILE* f = std::fopen(Arg(argc, argv, "--ready", "ready.txt"), "wb")) {
        std::fprintf(f, "%lu %u\n", (unsigned long)(uintptr_t)w, g_msg);
        std::fclose(f);
    }
    MSG msg;
    for (DWORD start = GetTickCount(); GetTickCount() - start < span;) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    return 0;
}

int Send(int argc, char** argv) {
    HWND w = FindWindowA(Arg(argc, argv, "--class", ""), nullptr);
    if (!w) return 1;
    DWORD_PTR result = 0;
    const UINT timeout = UINT(std::atoi(Arg(argc, argv, "--timeout", "5000")));
    if (!SendMessageTimeoutA(w, UINT(std::atoi(Arg(argc, argv, "--msg", "0"))),
                             WPARAM(std::atoll(Arg(argc, argv, "--wparam", "0"))),
                             LPARAM(std::atoll(Arg(argc, argv, "--lparam", "0"))), SMTO_ABORTIFHUNG, timeout,
                             &result)) {
        // a window destroyed while it handled the message (WM_CLOSE) has answered
        if (!IsWindow(w)) return 0;
        std::fprintf(stderr, "kwinctl send: no answer (error %lu)\n", GetLastError());
        return 3;
    }
    std::printf("%ld\n", (long)result);
    return 0;
}

// kwinctl click --class NAME [--timeout MS]: waits for the top-level window of
// that class and clicks its first button, as a user would. Exit code 0 when
// clicked, 1 when no such window (or no button) appeared in time.
int Click(int argc, char** argv) {
    const DWORD limit = DWORD(std::strtoul(Arg(argc, argv, "--timeout", "5000"), nullptr, 10));
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = FindWindowA(Arg(argc, argv, "--class", ""), nullptr)) {
            if (HWND b = FindWindowExA(w, nullptr, "Button", nullptr)) {
                PostMessageA(b, BM_CLICK, 0, 0);
                return 0;
            }
        }
        if (GetTickCount() - start >= limit) return 1;
        Sleep(50);
    }
}

// The command line of PROGRAM [ARGS...] from argv[first] on, the program quoted.
std::string CommandLine(int argc, char** argv, int first) {
    std::string cmd;
    for (int i = first; i < argc; ++i) {
        if (i > first) cmd += ' ';
        const std::string a = argv[i];
        cmd += (i == first || a.find(' ') != std::string::npos) ? "\"" + a + "\"" : a;
    }
    return cmd;
}

bool Start(const char* program, std::string cmd, PROCESS_INFORMATION& pi) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (CreateProcessA(program, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return true;
    // Wine now and then refuses a start under load with an internal error
    // that a second start a moment later does not give: tried again twice,
    // and said, so that only the program's own exit code is what a test reads
    for (int again = 0; again < 2 && GetLastError() == ERROR_INTERNAL_ERROR; ++again) {
        std::fprintf(stderr, "kwinctl: starting %s failed with an internal error; tried again\n", program);
        Sleep(500);
        if (CreateProcessA(program, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return true;
    }
    std::printf("exit=none (error %lu)\n", GetLastError());
    return false;
}

// Prints the program's "exit=N" line and returns it.
std::string PrintExit(PROCESS_INFORMATION& pi) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string line = "exit=" + std::to_string(code) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return line;
}

// The "exit=" line of `run` also into the file KWINCTL_OUT names, if any.
void ExitToFile(const char* line) {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("KWINCTL_OUT", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    if (std::FILE* f = std::fopen(path, "wb")) {
        std::fputs(line, f);
        std::fclose(f);
    }
}

int Run(int argc, char** argv) {
    if (argc < 3) return 2;
    PROCESS_INFORMATION pi = {};
    if (!Start(argv[2], CommandLine(argc, argv, 2), pi)) {
        ExitToFile(("exit=none (error " + std::to_string(GetLastError()) + ")\n").c_str());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    ExitToFile(PrintExit(pi).c_str());
    return 0;
}

int Shell(int argc, char** argv) {
    const DWORD span = DWORD(std::atoi(Arg(argc, argv, "--for", "600000")));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KelpixTestShell";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("KelpixTestShell", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    using SetShell = BOOL(WINAPI*)(HWND);
    const auto setShell = reinterpret_cast<SetShell>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetShellWindow")));
    const bool set = w && setShell && setShell(w) && GetShellWindow() == w;
    if (FILE* f = std::fopen(Arg(argc, argv, "--ready", "shell.txt"), "wb")) {
        if (set) std::fprintf(f, "shell=%lu\n", (unsigned long)(uintptr_t)w);
        else std::fprintf(f, "shell=refused\n");
        std::fclose(f);
    }
    if (!set) return 1;
    MSG msg;
    for (DWORD start = GetTickCount(); GetTickCount() - start < span;) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    return 0;
}

int AsUser(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE own = nullptr, primary = nullptr;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD len = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) ||
        !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &len) || !linked.LinkedToken ||
        !DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
        std::fprintf(stderr, "kwinctl as-user: no linked token (error %lu)\n", GetLastError());
        return 125;
    }
    std::string cmd = CommandLine(argc, argv, 2);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessAsUserA(primary, argv[2], &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "kwinctl as-user: %s not started (error %lu)\n", argv[2], GetLastError());
        return 126;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
}

// The visible top-level windows of one process, each seen once.
struct SeenWindows {
    DWORD pid = 0;
    std::vector<HWND> seen;
    std::vector<std::string> lines;
};

BOOL CALLBACK NoteWindow(HWND w, LPARAM p) {
    auto& s = *reinterpret_cast<SeenWindows*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != s.pid || !IsWindowVisible(w)) return TRUE;
    for (HWND x : s.seen)
        if (x == w) return TRUE;
    s.seen.push_back(w);
    char cls[256] = "", title[256] = "";
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    s.lines.push_back(std::string("window=") + cls + "|" + title);
    return TRUE;
}

// kwinctl run-watched --limit MS PROGRAM [ARGS...]: runs the program and
// looks for its visible top-level windows every 20 ms while it runs; prints
// one "window=CLASS|TITLE" line for each, then "exit=N" and "ms=T". A program
// still running after MS milliseconds is ended and "exit=timeout" printed.
int RunWatched(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[2], "--limit")) return 2;
    const DWORD limit = DWORD(std::strtoul(argv[3], nullptr, 10));
    PROCESS_INFORMATION pi = {};
    if (!Start(argv[4], CommandLine(argc, argv, 4), pi)) return 1;
    SeenWindows s;
    s.pid = pi.dwProcessId;
    const DWORD start = GetTickCount();
    bool ended = false;
    while (!ended && GetTickCount() - start < limit) {
        EnumWindows(NoteWindow, LPARAM(&s));
        ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
    }
    const DWORD took = GetTickCount() - start;
    for (const std::string& line : s.lines) std::printf("%s\n", line.c_str());
    std::printf("ms=%lu\n", (unsigned long)took);
    if (!ended) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::printf("exit=timeout\n");
        std::fflush(stdout);
        return 0;
    }
    PrintExit(pi);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "answer-box")) return AnswerBox(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "listen")) return Listen(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "send")) return Send(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "shot")) return Shot(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "run")) return Run(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "run-watched")) return RunWatched(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "as-user")) return AsUser(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "shell")) return Shell(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "click")) return Click(argc, argv);
    std::fprintf(stderr, "usage: kwinctl answer-box|listen|send|shot|run|run-watched|as-user|shell|click ...\n");
    return 2;
}
