/*
 * Builds and drives the stub's single window, with all state kept in the file-wide stubWindow.
 * Create registers the class and makes the window; its WM_CREATE adds the label and two progress
 * bars and starts the one-second timer. Run then hides the window, may post a first tick at once,
 * and pumps messages until loopEnd is set or WM_QUIT arrives. The Progress, SetLabel and show or
 * hide calls act on the handles Create stored. Close, destroy and the wm_ShutDown, wm_LocalMsg and
 * wm_AgentMsg messages set the download abort flag, shutdownTicks or the notification receiver in
 * the shared StubProcess.
 */
#include <windows.h>
#include <commctrl.h>

#include "app/StubState.h"
#include "app/StubWin.h"
#include "net/InetHTTP.h"
#include "util/AgentLog.h"
#include "util/KDebug.h"
#include "util/UtilsSysWin.h"

namespace StubWin {
namespace {

constexpr UINT_PTR kTimer = 1;
constexpr int kWidth = 492, kHeight = 110;

struct Window {
    Options options;
    HWND hwnd = nullptr, label = nullptr, fileBar = nullptr, activityBar = nullptr;
    HFONT labelFont = nullptr;
    int activity = 0;
    uint32_t fileStep = 1;  // the file bar's step, as last set
    // Set by DestroyMainWindow so that Run's loop stops at its next check, even while the posted
    // WM_QUIT is still queued behind other messages.
    bool loopEnd = false;
    // A tick's work can dispatch messages while it runs, so a WM_TIMER may arrive inside onTick;
    // this flag drops such a tick instead of nesting it.
    bool inTick = false;
} stubWindow;

bool RightToLeft(int charset) { return charset == 177 || charset == 178; }

void CreateChildren(HWND hwnd) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    const bool rtl = RightToLeft(stubWindow.options.charset);
    // The label leaves room for the activity bar. Left to right, it runs from x 70 to 410, before
    // the bar at 416..462. Right to left, the bar sits at 70..116 and the label starts at 122.
    stubWindow.label = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, rtl ? 122 : 70, 20, 340, 18, hwnd, nullptr,
                              inst, nullptr);
    // A negative height asks for a character height of 11 units. The handle is kept so that
    // SetLabel and Run can delete the font later.
    stubWindow.labelFont = CreateFontA(-11, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
    SendMessageA(stubWindow.label, WM_SETFONT, WPARAM(stubWindow.labelFont), FALSE);
    stubWindow.fileBar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 70, 38, 392, 13, hwnd, nullptr, inst,
                                nullptr);
    // This placeholder range of 0..100 holds until Progress with Bars::Start sets the real one.
    SendMessageA(stubWindow.fileBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Created without WS_VISIBLE, so the activity bar stays hidden until ShowActivityBar.
    stubWindow.activityBar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, rtl ? 70 : 416, 20, 46, 13, hwnd, nullptr,
                                    inst, nullptr);
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));  // a system brush: nothing to free
    // The icon is drawn at x 18, to the left of the label and bars, which start at x 70.
    if (HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MainIcon")) DrawIcon(dc, 18, 20, icon);
    EndPaint(hwnd, &ps);
}

// The first close request only stops running downloads; the second closes.
bool CloseMainWindow() {
    AgentLog(".. CloseMainWindow() - Start");
    ++Stub().closeRequests;  // stops a running extraction
    // The old value of the abort flag decides. If it was false, this is the first request: the
    // flag is set and false is returned, so WM_CLOSE returns 0 and the window stays. If it was
    // true, WM_CLOSE falls through to DefWindowProcA, which destroys the window.
    const bool result = InetHTTP::AbortDownloads();
    if (!result) InetHTTP::AbortDownloads() = true;
    AgentLog(".. CloseMainWindow() - End");
    return result;
}

void DestroyMainWindow() {
    AgentLog(".. DestroyMainWindow() - Start");
    ++Stub().closeRequests;
    InetHTTP::AbortDownloads() = true;
    if (stubWindow.options.onDestroy) stubWindow.options.onDestroy();
    PostQuitMessage(0);
    stubWindow.loopEnd = true;
    AgentLog(".. DestroyMainWindow() - End");
}

intptr_t AgentCommand(uintptr_t code, intptr_t argument) {
    // The window answers this command itself by storing the tick count. Any other code goes to
    // onAgentCommand, or returns 0 when none is set.
    if (code == AgentProtocol::kShutdownAfterTicks) {
        Stub().shutdownTicks = int32_t(argument);
        return 0;
    }
    return stubWindow.options.onAgentCommand ? stubWindow.options.onAgentCommand(code, argument) : 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const unsigned autoPlay = Utils::AutoPlayMessageId();
    // This registered message is answered with 1 before any other handling. When the id is 0, the
    // test is skipped.
    if (autoPlay != 0 && msg == autoPlay) return 1;
    switch (msg) {
        case WM_CREATE:
            CreateChildren(hwnd);
            // Without firstTickAtOnce, the first tick comes one second after creation.
            SetTimer(hwnd, kTimer, 1000, nullptr);
            break;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_CLOSE:
            // Returning 0 keeps the window open. The break hands the message to DefWindowProcA,
            // which destroys it.
            if (!CloseMainWindow()) return 0;
            break;
        case WM_DESTROY:
            dbg::WriteLn("- wm_Destroy -");
            DestroyMainWindow();
            break;
        case WM_QUIT:
            dbg::WriteLn("- wm_Quit -");
            DestroyMainWindow();
            break;
        case WM_TIMER:
            // Work pumps the queue: a tick that arrives during a tick is dropped.
            if (wParam == kTimer && !stubWindow.inTick && stubWindow.options.onTick) {
                stubWindow.inTick = true;
                stubWindow.options.onTick();
                stubWindow.inTick = false;
            }
            break;
        default:
            if (msg == wm_ShutDown) {
                // wParam is the number of ticks left, and 0 means ending at the next tick.
                Stub().shutdownTicks = int32_t(wParam);
                // Ending at the next tick: a download under way (which holds
                // the ticks back) stops now.
                if (wParam == 0) InetHTTP::AbortDownloads() = true;
            } else if (msg == wm_LocalMsg) {
                // Only a real window and a private message number are accepted
                // as the receiver of notifications.
                if (IsWindow(HWND(wParam)) && lParam >= WM_USER) {
                    Stub().notifyWindow = uintptr_t(wParam);
                    Stub().notifyMessage = unsigned(lParam);
                    // The new receiver is told this window's handle and the message number it must
                    // use to send commands.
                    Notify(AgentProtocol::kNotifyAgentWindow, intptr_t(hwnd));
                    Notify(AgentProtocol::kNotifyCommandMessage, intptr_t(wm_AgentMsg));
                }
            } else if (msg == wm_AgentMsg) {
                // The command's result becomes the message result; these messages never reach
                // DefWindowProcA.
                return AgentCommand(wParam, lParam);
            }
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

uintptr_t Create(const Options& options) {
    // The state is reset so that a second Create, as in tests, starts without the earlier handles,
    // font, step or flags.
    stubWindow = Window();
    stubWindow.options = options;
    // The common controls library is bound at run time from the system.
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // If the entry point is not found, the window and its bars are still created, just without
    // this call.
    if (auto init = Utils::EntryPointAs<InitFn>("comctl32.dll", "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
        init(&icc);
    }
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(wc.hInstance, "MainIcon");
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = options.className.c_str();
    // If the class is already registered from an earlier Create, this call fails, and
    // CreateWindowExA uses the existing class with the same WindowProc.
    RegisterClassA(&wc);
    int left = 0, top = 0;
    Utils::CentreInWorkArea(kWidth, kHeight, left, top);
    // There is no WS_VISIBLE, so the window starts hidden. WS_CLIPCHILDREN keeps Paint's fill from
    // covering the child controls.
    stubWindow.hwnd = CreateWindowExA(0, options.className.c_str(), options.caption.c_str(),
                             WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, left, top, kWidth, kHeight, nullptr, nullptr,
                             wc.hInstance, nullptr);
    return uintptr_t(stubWindow.hwnd);
}

uintptr_t Handle() { return uintptr_t(stubWindow.hwnd); }

void Run(const Options& options) {
    Create(options);
    if (stubWindow.hwnd) {
        ::ShowWindow(stubWindow.hwnd, SW_HIDE);
        // This posted tick takes the same guarded WM_TIMER path as the real one. The real timer
        // keeps firing every second afterwards.
        if (stubWindow.options.firstTickAtOnce) PostMessageA(stubWindow.hwnd, WM_TIMER, kTimer, 0);
        MSG msg;
        // The loop stops on loopEnd, on WM_QUIT (GetMessageA returns 0), or on an error
        // (GetMessageA returns -1).
        while (!stubWindow.loopEnd && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (stubWindow.hwnd) KillTimer(stubWindow.hwnd, kTimer);
    // Downloads are stopped before WinINet is released. The receiver then learns that the loop has
    // ended.
    InetHTTP::AbortDownloads() = true;
    InetHTTP::ReleaseInet();
    Notify(AgentProtocol::kNotifyLoopEnded, 0);
    if (stubWindow.labelFont) DeleteObject(stubWindow.labelFont);
    stubWindow.labelFont = nullptr;
}

void Progress(Setup::Bars what, uint32_t maximum, uint32_t step, uint32_t position) {
    if (what == Setup::Bars::Start) {
        // PBM_SETRANGE carries the range in 16 bits, so only maximum's low 16 bits count; for
        // example, 70000 gives 4464.
        SendMessageA(stubWindow.fileBar, PBM_SETRANGE, 0, MAKELPARAM(0, maximum & 0xFFFF));
        SendMessageA(stubWindow.fileBar, PBM_SETPOS, position, 0);
        SendMessageA(stubWindow.fileBar, PBM_SETSTEP, step, 0);
        stubWindow.fileStep = step;
        SendMessageA(stubWindow.activityBar, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
        SendMessageA(stubWindow.activityBar, PBM_SETPOS, 0, 0);
        SendMessageA(stubWindow.activityBar, PBM_SETSTEP, 1, 0);
    } else {
        SendMessageA(stubWindow.fileBar, PBM_STEPIT, 0, 0);
        // The counter cycles 0..5 and wraps to 0: for example, 4 becomes 5, and 5 becomes 0.
        stubWindow.activity = stubWindow.activity + 1 > 5 ? 0 : stubWindow.activity + 1;
        SendMessageA(stubWindow.activityBar, PBM_SETPOS, stubWindow.activity, 0);
    }
}

void ProgressSteps(uint32_t n) {
    if (n == 0) return;
    if (n == 1) return Progress(Setup::Bars::Step, 0, 0, 0);
    // PBM_DELTAPOS moves by an amount rather than by steps. For example, 7 steps of size 3 advance
    // the bar by 21.
    SendMessageA(stubWindow.fileBar, PBM_DELTAPOS, WPARAM(n * stubWindow.fileStep), 0);
    // The same 0..5 cycle as Progress: activity 4 plus 7 steps gives 11 % 6 = 5, just as seven
    // single steps go 5, 0, 1, 2, 3, 4, 5.
    stubWindow.activity = int((uint32_t(stubWindow.activity) + n) % 6);
    SendMessageA(stubWindow.activityBar, PBM_SETPOS, stubWindow.activity, 0);
}

void SetLabel(const std::string& text, const std::string& face, int charset, int pointSize) {
    if (!stubWindow.label) return;
    // Both styles are set on every call, so a label can switch back from right-to-left to
    // left-to-right.
    if (RightToLeft(charset)) {
        SetWindowLongA(stubWindow.label, GWL_EXSTYLE, WS_EX_RTLREADING);
        SetWindowLongA(stubWindow.label, GWL_STYLE, WS_CHILD | WS_VISIBLE | SS_RIGHT);
    } else {
        SetWindowLongA(stubWindow.label, GWL_EXSTYLE, 0);
        SetWindowLongA(stubWindow.label, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    }
    // Points are turned into pixels with a rounding MulDiv. For example, 8 pt at 96 dpi gives
    // 10.67, which rounds to 11, used as the height -11.
    HFONT font = CreateFontA(-MulDiv(pointSize, Utils::ScreenResolution(), 72), 0, 0, 0, FW_DONTCARE, FALSE, FALSE,
                             FALSE, BYTE(charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, face.c_str());
    // The new font is set before the old one is deleted, so the label never holds a freed font.
    SendMessageA(stubWindow.label, WM_SETFONT, WPARAM(font), TRUE);
    // the label's previous font is no longer in use
    if (stubWindow.labelFont) DeleteObject(stubWindow.labelFont);
    stubWindow.labelFont = font;
    SetWindowTextA(stubWindow.label, text.c_str());
}

void ShowWindow() { ::ShowWindow(stubWindow.hwnd, SW_SHOW); }
void HideWindow() { ::ShowWindow(stubWindow.hwnd, SW_HIDE); }
void ShowActivityBar() { ::ShowWindow(stubWindow.activityBar, SW_SHOW); }
void StopTimer() { KillTimer(stubWindow.hwnd, kTimer); }
void PostQuit() { PostQuitMessage(0); }

}  // namespace StubWin
