// Debug viewer: a top-level window of class ".KDebug." that receives the
// lines KelpixStub sends with the registered message ".K_DebugMsg." and
// appends them, as they come, to a file or to standard output.
//
// usage: kdebugview [--out FILE] [--ready FILE] [--hang]
//   --out FILE    append the received text to FILE (default: standard output)
//   --ready FILE  create FILE once the window exists (tests wait for it)
//   --hang        create the window and then stop serving messages, as a
//                 frozen viewer would (tests of the sender's time-out)
// The viewer ends on WM_CLOSE.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

UINT g_debugMsg = 0;
FILE* g_out = nullptr;
ATOM g_lastAtom = 0;
std::string g_lastText;

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == g_debugMsg && g_debugMsg != 0) {
        // The sender deletes the atom once the message returns; a line whose
        // atom outlived its message would pile up in the global atom table.
        // (The number itself may be handed out again for the next text.)
        if (g_lastAtom) {
            char stale[256] = {};
            if (GlobalGetAtomNameA(g_lastAtom, stale, sizeof stale) > 0 && g_lastText == stale)
                std::fprintf(stderr, "kdebugview: atom %u still exists after its message\n", g_lastAtom);
        }
        char text[256] = {};
        const ATOM atom = static_cast<ATOM>(lParam);
        if (wParam == 1 && atom && GlobalGetAtomNameA(atom, text, sizeof text) > 0) {
            std::fputs(text, g_out);
            std::fflush(g_out);
        }
        g_lastAtom = atom;
        g_lastText = text;
        return 1;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    const char* readyPath = nullptr;
    bool hang = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) outPath = argv[++i];
        else if (!std::strcmp(argv[i], "--ready") && i + 1 < argc) readyPath = argv[++i];
        else if (!std::strcmp(argv[i], "--hang")) hang = true;
        else {
            std::fprintf(stderr, "usage: kdebugview [--out FILE] [--ready FILE] [--hang]\n");
            return 2;
        }
    }
    g_out = outPath ? std::fopen(outPath, "ab") : stdout;
    if (!g_out) {
        std::fprintf(stderr, "kdebugview: cannot open %s\n", outPath);
        return 1;
    }
    g_debugMsg = RegisterWindowMessageA(".K_DebugMsg.");

    WNDCLASSA wc = {};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = ".KDebug.";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowA(".KDebug.", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, wc.hInstance,
                              nullptr);
    if (!hwnd) return 1;

    if (readyPath) {
        if (FILE* f = std::fopen(readyPath, "wb")) std::fclose(f);
    }
    if (hang) {
        for (;;) Sleep(1000);
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (g_out != stdout) std::fclose(g_out);
    return 0;
}
