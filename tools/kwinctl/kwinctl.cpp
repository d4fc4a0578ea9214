// Test helper that plays the user and the outside programs around the stub.
//
//   kwinctl answer-box [--timeout MS] [--key KEY] [--out FILE]
//       waits for a message box (class "KMsgBox"), appends its title, text and
//       button captions to FILE, then answers it with KEY: RETURN, ESCAPE, or a
//       letter. Exit code 0 when a box was answered, 1 on time-out.
//   kwinctl listen --ready FILE --out FILE [--msg N] [--for MS]
//       a window that registers nothing itself: it writes "<hwnd> <msg>" to
//       the ready file and appends every message N it receives as
//       "code value" lines to the out file, for MS milliseconds.
//   kwinctl send --class NAME --msg N --wparam W --lparam L
//       sends a message to the top-level window of that class and prints the
//       result.
#include <windows.h>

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
    WPARAM vk = VK_RETURN;
    if (key == "ESCAPE") vk = VK_ESCAPE;
    else if (key.size() == 1) vk = WPARAM(toupper(key[0]));
    PostMessageA(box, WM_KEYDOWN, vk, 0);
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
    SendMessageTimeoutA(w, UINT(std::atoi(Arg(argc, argv, "--msg", "0"))),
                        WPARAM(std::atoll(Arg(argc, argv, "--wparam", "0"))),
                        LPARAM(std::atoll(Arg(argc, argv, "--lparam", "0"))), SMTO_ABORTIFHUNG, 5000, &result);
    std::printf("%ld\n", (long)result);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "answer-box")) return AnswerBox(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "listen")) return Listen(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "send")) return Send(argc, argv);
    std::fprintf(stderr, "usage: kwinctl answer-box|listen|send ...\n");
    return 2;
}
