// kagentctl: steers a running auto-update agent and follows it.
//
//   kagentctl send --agent NAME CODE [ARGUMENT]
//       sends wm_AgentMsg (CODE, ARGUMENT) to the agent's resident X_ copy
//       (NAME is the agent's file name, for example Agent.exe) and prints
//       "result=N". Exit code 0, 2 when no agent runs, 3 when the agent did
//       not answer within the time-out (or the send failed): then no result
//       is printed, only a line on standard error that says so.
//   kagentctl stop --agent NAME TICKS
//       sends wm_ShutDown: the agent ends after TICKS more ticks. Exit codes
//       as for send.
//   kagentctl listen --agent NAME [--out FILE] [--for MS] [--until CODE] [--ready FILE]
//       registers a window of its own for the agent's notifications with
//       wm_LocalMsg and prints each as "CODE VALUE" (to FILE when given, one
//       line as it arrives), until MS have passed (default 60000) or the
//       notification CODE arrived. --ready FILE is written once registered.
//       Exit code 0 when registered, 2 when no agent ran within the time, 3
//       when the agent did not answer the registration.
//   kagentctl state --agent NAME --product FOLDER
//       prints what the agent of the product installed in FOLDER keeps for
//       this user: "home=" its folder, "install-number=" the install's number
//       (its place in a staged rollout; empty until the agent first needed
//       it), "probe-failures=" and "probe-not-before=" (a back-off under way),
//       and "partial=BYTES of TOTAL" for a cut update it will go on from
//       (absent when there is none). Exit code 0, 2 when the agent has no
//       folder for this user yet.
//   --class CLASS instead of --agent names the agent's window class directly.
//   --timeout MS: how long a sent message may wait for the agent's answer
//   (default 10000).
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/Descriptors.h"
#include "net/InetHTTP.h"
#include "setup/DescriptorKeys.h"

namespace {

constexpr UINT kShutDown = WM_USER + 99, kLocalMsg = WM_USER + 100, kAgentMsg = WM_USER + 101;
constexpr UINT kNotify = WM_APP + 17;
constexpr int kExitNoAgent = 2, kExitNoAnswer = 3;

std::string Arg(int argc, char** argv, const char* name, const char* dflt) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return dflt;
}

// Positional arguments after the command, skipping "--name value" pairs.
std::string Positional(int argc, char** argv, int n) {
    int seen = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            ++i;
            continue;
        }
        if (seen++ == n) return argv[i];
    }
    return "";
}

std::string AgentClass(int argc, char** argv) {
    std::string cls = Arg(argc, argv, "--class", "");
    if (!cls.empty()) return cls;
    std::string name = Arg(argc, argv, "--agent", "");
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return ".AutoUpdate.X_" + name;
}

DWORD SendTimeout(int argc, char** argv) {
    return DWORD(std::strtoul(Arg(argc, argv, "--timeout", "10000").c_str(), nullptr, 10));
}

// Sends and waits for the answer; false (with a line saying so) when the agent
// did not answer in time or the message could not be sent. A hung agent must
// never read as an answer of 0.
bool SendAndWait(HWND agent, UINT msg, WPARAM w, LPARAM l, DWORD timeout, DWORD_PTR& result) {
    result = 0;
    SetLastError(0);
    if (SendMessageTimeoutA(agent, msg, w, l, SMTO_NORMAL, timeout, &result) != 0) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_TIMEOUT || error == 0)
        std::fprintf(stderr, "kagentctl: the agent did not answer within %lu ms\n", (unsigned long)timeout);
    else
        std::fprintf(stderr, "kagentctl: the message could not be sent (error %lu)\n", (unsigned long)error);
    return false;
}

FILE* g_out = stdout;
UINT g_until = 0;
bool g_done = false;

LRESULT CALLBACK ListenProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify) {
        std::fprintf(g_out, "%lu %ld\n", (unsigned long)wParam, (long)lParam);
        std::fflush(g_out);
        if (g_until != 0 && wParam == g_until) g_done = true;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int Listen(int argc, char** argv) {
    const std::string cls = AgentClass(argc, argv);
    const DWORD limit = DWORD(std::strtoul(Arg(argc, argv, "--for", "60000").c_str(), nullptr, 10));
    g_until = UINT(std::strtoul(Arg(argc, argv, "--until", "0").c_str(), nullptr, 10));
    const std::string out = Arg(argc, argv, "--out", ""), ready = Arg(argc, argv, "--ready", "");
    if (!out.empty()) {
        g_out = std::fopen(out.c_str(), "w");
        if (!g_out) return 1;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ListenProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KAgentCtlListener";
    RegisterClassA(&wc);
    HWND me = CreateWindowExA(0, wc.lpszClassName, "kagentctl", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
    const DWORD start = GetTickCount();
    HWND agent = nullptr;
    while (!(agent = FindWindowA(cls.c_str(), nullptr)) && GetTickCount() - start < limit) Sleep(100);
    if (!agent) return kExitNoAgent;
    DWORD_PTR answer = 0;
    if (!SendAndWait(agent, kLocalMsg, WPARAM(me), LPARAM(kNotify), SendTimeout(argc, argv), answer))
        return kExitNoAnswer;
    if (!ready.empty())
        if (FILE* r = std::fopen(ready.c_str(), "w")) {
            std::fprintf(r, "%lu\n", (unsigned long)(uintptr_t)me);
            std::fclose(r);
        }
    MSG msg;
    while (!g_done && GetTickCount() - start < limit) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (g_out != stdout) std::fclose(g_out);
    return 0;
}

int Send(int argc, char** argv, bool stop) {
    HWND agent = FindWindowA(AgentClass(argc, argv).c_str(), nullptr);
    if (!agent) {
        std::fprintf(stderr, "kagentctl: no agent window\n");
        return kExitNoAgent;
    }
    const long long a = std::strtoll(Positional(argc, argv, 0).c_str(), nullptr, 10);
    const long long b = std::strtoll(Positional(argc, argv, 1).c_str(), nullptr, 10);
    DWORD_PTR result = 0;
    const bool answered = stop ? SendAndWait(agent, kShutDown, WPARAM(a), 0, SendTimeout(argc, argv), result)
                               : SendAndWait(agent, kAgentMsg, WPARAM(a), LPARAM(b), SendTimeout(argc, argv), result);
    if (!answered) return kExitNoAnswer;
    std::printf("result=%ld\n", long(int32_t(uint32_t(result))));
    return 0;
}

}  // namespace

std::string IniText(const std::string& file, const char* key) {
    char buf[256] = {};
    GetPrivateProfileStringA(DescriptorKeys::kOriginalSetup, key, "", buf, sizeof buf, file.c_str());
    return buf;
}

int State(int argc, char** argv) {
    const std::string agent = Arg(argc, argv, "--agent", ""), product = Arg(argc, argv, "--product", "");
    char local[MAX_PATH] = {};
    if (agent.empty() || product.empty() ||
        FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local))) {
        std::fprintf(stderr, "kagentctl state: --agent NAME --product FOLDER\n");
        return 1;
    }
    char full[MAX_PATH] = {};
    if (!GetFullPathNameA(product.c_str(), MAX_PATH, full, nullptr)) return 1;
    const std::string home = std::string(local) + "\\Kelpix\\" + AU::AgentHomeName(agent, full);
    const DWORD attr = GetFileAttributesA(home.c_str());
    std::printf("home=%s\n", home.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return kExitNoAgent;
    const std::string state = home + "\\AgentState.ini";
    std::printf("install-number=%s\n", IniText(state, "InstallNumber").c_str());
    std::printf("probe-failures=%s\n", IniText(state, "ProbeFailures").c_str());
    std::printf("probe-not-before=%s\n", IniText(state, "ProbeNotBefore").c_str());
    const std::string partial = home + "\\Partial\\Update.exe";
    HANDLE h = CreateFileA((partial + ".record").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char rec[4096];
        DWORD got = 0;
        ReadFile(h, rec, sizeof rec, &got, nullptr);
        CloseHandle(h);
        std::string url, validator;
        uint64_t total = 0;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (InetHTTP::ParsePartialRecord(std::string(rec, got), url, total, validator) &&
            GetFileAttributesExA(partial.c_str(), GetFileExInfoStandard, &data)) {
            const uint64_t have = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
            std::printf("partial=%llu of %llu\n", static_cast<unsigned long long>(have),
                        static_cast<unsigned long long>(total));
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "send") return Send(argc, argv, false);
    if (cmd == "stop") return Send(argc, argv, true);
    if (cmd == "listen") return Listen(argc, argv);
    if (cmd == "state") return State(argc, argv);
    std::fprintf(stderr, "usage: kagentctl send|stop|listen|state --agent NAME ... (see the source's head)\n");
    return 1;
}
