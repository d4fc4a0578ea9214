// The modal mark-up message box (window class "KMsgBox").
#include <windows.h>
#include <richedit.h>

#include <vector>

#include "ui/KMsgBox.h"
#include "util/AgentLog.h"
#include "util/KDebug.h"
#include "util/DelimitedList.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace KMsgBox {
namespace {

// Id of the timeout timer, set in WM_CREATE and killed in WM_CLOSE.
constexpr UINT_PTR kTimerId = 1;
// Equals the left offset BoxRect and TextRect leave for the band.
constexpr int kBandWidth = 54;
constexpr COLORREF kBandColour = RGB(0, 78, 152);

// Used for every box. A presetX or presetY of -1 means centred, and MsgBoxExecute resets both
// after placing a box, so SetMsgBoxPos affects one box only.
struct Settings {
    std::string face = "Tahoma";
    int charset = DEFAULT_CHARSET;
    int size = 8;
    int presetX = -1, presetY = -1;
} g_settings;

// BoxProc answers this message with 1 while a box runs; 0 turns that off.
UINT g_autoPlayMsg = 0;

// State of the open box.
struct Box {
    // Each MsgBoxExecute starts from a fresh Box. The window active before the box is disabled
    // while it runs and enabled again on WM_CLOSE.
    HWND previousActive = nullptr;
    HWND window = nullptr;
    HWND text = nullptr;
    // Up to three buttons in the order of specs; a null slot means no button.
    HWND buttons[3] = {};
    std::vector<ButtonSpec> specs;
    int timeout = 0;
    // The stored result of the chosen button, or 0 when none is chosen.
    int result = 0;
    // Set from EN_REQUESTRESIZE and read by CreateTextControl's widening loop.
    int requestedW = 0, requestedH = 0;
    // Set in WM_DESTROY; ends MsgBoxExecute's message loop.
    bool done = false;
    bool noClose = false;
    HFONT font = nullptr;
    HICON icon = nullptr;
} g_box;

HMODULE LoadFromSystem(const char* name) { return static_cast<HMODULE>(Utils::LoadSystemLibrary(name)); }

// The rich-edit library stays loaded for the process once loaded.
HMODULE ProcessRichEdit() {
    // Loaded on the first call and kept, alongside the per-box reference that MsgBoxExecute frees.
    static HMODULE lib = LoadFromSystem("RICHED32.DLL");
    return lib;
}

// Vertical pixels per inch, used to turn the font's point size into pixels.
int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

// Counts from the highest filled slot. With no buttons it still gives 1, and FocusButton then
// finds slot 0 empty and does nothing.
int ButtonCount() { return g_box.buttons[2] ? 3 : g_box.buttons[1] ? 2 : 1; }

// Gives -1 when focus is elsewhere, such as on the text control.
int FocusedButton() {
    const HWND f = GetFocus();
    for (int i = 0; i < 3; ++i)
        if (g_box.buttons[i] && g_box.buttons[i] == f) return i;
    return -1;
}

void FocusButton(int k) {
    // Example with 3 buttons and focus off them: Left asks for -2, which becomes 1, and Right asks
    // for 0.
    const int i = FocusIndex(k, ButtonCount());
    if (!g_box.buttons[i]) return;
    SetFocus(g_box.buttons[i]);
    SetActiveWindow(g_box.window);
    // Only the focused button gets the default style, so the button Return picks is the one drawn
    // as default.
    for (int j = 0; j < 3; ++j)
        if (g_box.buttons[j])
            SendMessageA(g_box.buttons[j], BM_SETSTYLE, j == i ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void Choose(int index) {
    // The result is read from the button's user data, stored when the button was created. WM_CLOSE
    // is posted, so it runs after the current message is handled.
    g_box.result = int(GetWindowLongPtrA(g_box.buttons[index], GWLP_USERDATA));
    PostMessageA(g_box.window, WM_CLOSE, 0, 0);
}

// Keys for the box; true when the message is consumed.
bool KeyFilter(const MSG& msg) {
    // Runs on every message of the thread before translation. A WM_SYSCHAR from an earlier Alt+key
    // translation picks the matching button.
    if (msg.message == WM_SYSCHAR) {
        const int i = ButtonForSysChar(g_box.specs, char(msg.wParam));
        if (i >= 0 && g_box.buttons[i]) {
            Choose(i);
            return true;
        }
        return false;
    }
    // Arrow and Tab keys move focus but are still dispatched; Return, Escape and button letters
    // are consumed.
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_LEFT:
        case VK_UP:
            FocusButton(FocusedButton() - 1);
            return false;
        case VK_TAB:
        case VK_RIGHT:
        case VK_DOWN:
            FocusButton(FocusedButton() + 1);
            return false;
        case VK_RETURN: {
            const int f = FocusedButton();
            if (f < 0) return false;
            Choose(f);
            return true;
        }
        case VK_ESCAPE:
            // Escape closes without choosing, so the result stays 0.
            PostMessageA(g_box.window, WM_CLOSE, 0, 0);
            return true;
        default: {
            // Any other key: plain letters without Alt also pick the button whose access letter
            // matches.
            const int i = ButtonForLetterKey(g_box.specs, unsigned(msg.wParam));
            if (i >= 0 && g_box.buttons[i]) {
                Choose(i);
                return true;
            }
            return false;
        }
    }
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    // Paints the client area white, draws a dark line and a white line at 37 and 36 pixels from
    // the bottom above the button-face strip, and fills the band down to those lines with the icon
    // on top.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    const int w = c.right, h = c.bottom;
    RECT r = {0, 0, w, h};
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    r = {0, h - 37, w, h - 36};
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
    r = {0, h - 36, w, h - 35};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    r = {0, h - 35, w, h};
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HBRUSH band = CreateSolidBrush(kBandColour);
    r = {0, 0, kBandWidth, h - 37};
    FillRect(dc, &r, band);
    DeleteObject(band);
    if (g_box.icon) DrawIcon(dc, 11, 20, g_box.icon);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Checked before the switch, so this message never reaches DefWindowProcA.
    if (g_autoPlayMsg != 0 && msg == g_autoPlayMsg) return 1;
    switch (msg) {
        case WM_CREATE:
            // g_box.timeout is set before the window is created, so it is ready here.
            if (g_box.timeout > 0) SetTimer(hwnd, kTimerId, UINT(g_box.timeout), nullptr);
            break;
        case WM_COMMAND:
            for (int i = 0; i < 3; ++i)
                if (g_box.buttons[i] && HWND(lParam) == g_box.buttons[i]) {
                    Choose(i);
                    return 0;
                }
            break;
        case WM_TIMER:
            if (wParam == kTimerId) {
                // A timeout answers with the first button's result, not the default button's; with
                // no button the result stays 0.
                if (g_box.buttons[0]) g_box.result = int(GetWindowLongPtrA(g_box.buttons[0], GWLP_USERDATA));
                PostMessageA(hwnd, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_NOTIFY: {
            const NMHDR* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h && h->code == EN_REQUESTRESIZE) {
                // REQRESIZE begins with an NMHDR, so the same pointer serves both.
                const REQRESIZE* rr = reinterpret_cast<const REQRESIZE*>(lParam);
                g_box.requestedW = rr->rc.right - rr->rc.left;
                g_box.requestedH = rr->rc.bottom - rr->rc.top;
            }
            break;
        }
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The greyed Close item: title-bar button and Alt+F4 do nothing.
            if ((wParam & 0xFFF0) == SC_CLOSE && g_box.noClose) return 0;
            break;
        case WM_CLOSE:
            // Re-enabling the previous window before DefWindowProcA destroys the box lets
            // activation return to it.
            if (g_box.previousActive) {
                EnableWindow(g_box.previousActive, TRUE);
                SetActiveWindow(g_box.previousActive);
                SetFocus(g_box.previousActive);
            }
            if (g_box.timeout > 0) KillTimer(hwnd, kTimerId);
            break;
        case WM_DESTROY:
            if (g_box.font) DeleteObject(g_box.font);
            g_box.font = nullptr;
            // Ends MsgBoxExecute's loop once the window is being destroyed.
            g_box.done = true;
            return 1;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Creates the text control with the prepared text and sizes it to the text.
void CreateTextControl(HINSTANCE inst, const std::string& markup, uint32_t flags) {
    // Both kinds of control start at 10 x 10 and are resized once the text is measured.
    std::vector<BoldRange> ranges;
    const std::string text = PrepareText(markup, ranges);
    DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_WANTRETURN;
    if (flags & kRight) style |= ES_RIGHT;
    const DWORD exStyle = (flags & kRtlReading) ? WS_EX_RTLREADING : 0;
    g_box.text = CreateWindowExA(exStyle, "RICHEDIT", "", style, 0, 0, 10, 10, g_box.window, nullptr, inst, nullptr);
    const bool rich = g_box.text != nullptr;
    if (!rich) {
        // No rich-edit control on this system: plain multi-line text, no bold.
        g_box.text = CreateWindowExA(exStyle, "EDIT", "", style, 0, 0, 10, 10, g_box.window, nullptr, inst, nullptr);
    }
    SendMessageA(g_box.text, WM_SETFONT, WPARAM(g_box.font), FALSE);
    if (rich) {
        // Without ENM_REQUESTRESIZE no EN_REQUESTRESIZE arrives, and the widening loop would see
        // no sizes.
        SendMessageA(g_box.text, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
        SendMessageA(g_box.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
    }
    SetWindowTextA(g_box.text, text.c_str());
    if (rich) {
        for (const BoldRange& r : ranges) {
            // The offsets come from ParseBoldRanges for this same text. The mask also clears
            // italic, underline and strikeout in the range.
            CHARRANGE cr = {r.start, r.end};
            SendMessageA(g_box.text, EM_EXSETSEL, 0, LPARAM(&cr));
            CHARFORMATA cf = {};
            cf.cbSize = sizeof cf;
            cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
            cf.dwEffects = CFE_BOLD;
            SendMessageA(g_box.text, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&cf));
        }
        // Collapses the selection to the start so no range stays highlighted.
        CHARRANGE none = {0, 0};
        SendMessageA(g_box.text, EM_EXSETSEL, 0, LPARAM(&none));
    }

    HDC dc = GetDC(g_box.text);
    HGDIOBJ old = SelectObject(dc, g_box.font);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    int lineHeight = tm.tmHeight + tm.tmExternalLeading;
    if (Utils::SameText(g_settings.face, "MS PGothic")) lineHeight += 1;
    std::vector<int> widths;
    // Lines are measured in plain type; MeasureText caps the width at 600 and adds rows for lines
    // that will wrap.
    for (const std::string& line : MeasuredLines(text)) {
        SIZE sz = {};
        GetTextExtentPoint32A(dc, line.c_str(), int(line.size()), &sz);
        widths.push_back(sz.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(g_box.text, dc);
    const TextSize size = MeasureText(widths, lineHeight);
    const int W = size.width, H = size.height;
    SetWindowPos(g_box.text, nullptr, 0, 0, W + 10, H, SWP_NOMOVE | SWP_NOZORDER);

    // Bold type is wider than the plain measurement: widen until the control
    // no longer asks for more height.
    if (rich && !ranges.empty()) {
        int widest = W;
        bool fits = false;
        // Tries widths W, W + 10, up to W + 200, 21 in all; with W = 300 that is 300 to 500.
        // requestedH is cleared before each try, so a try without a notification counts as
        // fitting.
        for (int i = 0; i <= 20 && !fits; ++i) {
            g_box.requestedH = 0;
            SetWindowPos(g_box.text, nullptr, 0, 0, W + 10 * i, H, SWP_NOMOVE | SWP_NOZORDER);
            SendMessageA(g_box.text, EM_REQUESTRESIZE, 0, 0);
            if (g_box.requestedH <= H) fits = true;
            else if (g_box.requestedW > widest) widest = g_box.requestedW;
        }
        // If no width fits, uses the widest width the control asked for, plus 10.
        if (!fits) SetWindowPos(g_box.text, nullptr, 0, 0, widest + 10, H, SWP_NOMOVE | SWP_NOZORDER);
    }
}

HICON IconFor(uint32_t flags) {
    // Icon bits 0x10 to 0x40 pick a stock system icon; any other value, 0 included, gives the
    // program's MainIcon.
    switch (flags & kIconMask) {
        case 0x10: return LoadIconA(nullptr, MAKEINTRESOURCEA(32513));
        case 0x20: return LoadIconA(nullptr, MAKEINTRESOURCEA(32514));
        case 0x30: return LoadIconA(nullptr, MAKEINTRESOURCEA(32515));
        case 0x40: return LoadIconA(nullptr, MAKEINTRESOURCEA(32516));
        default: return LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
    }
}

}  // namespace

void SetAutoPlayMessage(unsigned id) { g_autoPlayMsg = id; }

void SetMsgBoxFont(const std::string& face, int size, int charset) {
    g_settings.face = face;
    g_settings.charset = charset;
    // Size 0 keeps the current size; face and charset are always replaced.
    if (size != 0) g_settings.size = size;
}

void SetMsgBoxPos(int x, int y) {
    g_settings.presetX = x;
    g_settings.presetY = y;
}

int MsgBoxExecute(uintptr_t owner, const std::string& text, const std::string& caption, const std::string& buttons,
                  uint32_t flags, int timeout) {
    // The process-wide reference is taken before the per-box one that is freed at the end.
    ProcessRichEdit();
    g_box = Box();
    // The window active now is disabled, whatever owner was passed; WM_CLOSE and the failure path
    // enable it again.
    g_box.previousActive = GetActiveWindow();
    if (g_box.previousActive) EnableWindow(g_box.previousActive, FALSE);
    g_box.timeout = timeout > 0 ? timeout : 0;
    HMODULE boxRichEdit = LoadFromSystem("RICHED32.DLL");
    HINSTANCE inst = GetModuleHandleA(nullptr);

    // A negative height asks for the character height in pixels: size 8 at 96 dpi gives MulDiv(8,
    // 96, 72) = 11, so -11.
    g_box.font = CreateFontA(-MulDiv(g_settings.size, ScreenDpi(), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             BYTE(g_settings.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FF_SWISS, g_settings.face.c_str());

    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = BoxProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "KMsgBox";
    RegisterClassA(&wc);

    // Created off-screen at 10 x 10 and moved once its size is known. WM_CREATE, and with it the
    // timer, runs during this call.
    g_box.window = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, "KMsgBox", caption.c_str(),
                                   WS_VISIBLE | WS_CAPTION | WS_SYSMENU, -100, -100, 10, 10, HWND(owner), nullptr,
                                   inst, nullptr);
    if (!g_box.window) {
        // (a stale owner handle, say): no box, no answer, nothing left behind
        if (g_box.previousActive) EnableWindow(g_box.previousActive, TRUE);
        if (g_box.font) DeleteObject(g_box.font);
        g_box.font = nullptr;
        UnregisterClassA("KMsgBox", inst);
        if (boxRichEdit) FreeLibrary(boxRichEdit);
        return 0;
    }
    // The Close item is greyed and WM_SYSCOMMAND ignores SC_CLOSE. The bit is then cleared so only
    // MessageBoxA bits travel on.
    if (flags & kNoClose) {
        EnableMenuItem(GetSystemMenu(g_box.window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        g_box.noClose = true;
        flags &= ~kNoClose;
    }
    CreateTextControl(inst, text, flags);

    RECT tr;
    // The text control's size after widening decides the box's size.
    GetWindowRect(g_box.text, &tr);
    const int w = tr.right - tr.left, h = tr.bottom - tr.top;
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const Metrics m{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYCAPTION)};
    Rect box = BoxRect(w, h, m, {work.left, work.top, work.right - work.left, work.bottom - work.top},
                       g_settings.presetX, g_settings.presetY);
    // In developer mode, a box whose text contains this phrase sits 150 pixels right of and below
    // its usual place.
    if (Utils::DeveloperMode() && text.find("Do you want to store the new Entry in") != std::string::npos) {
        box.left += 150;
        box.top += 150;
    }
    SetWindowPos(g_box.window, nullptr, box.left, box.top, box.width, box.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    RECT client;
    GetClientRect(g_box.window, &client);
    // The client size is read after the box is sized, so TextRect and ButtonRect use the real
    // inside area.
    const Rect t = TextRect(w, h, client.right, client.bottom);
    SetWindowPos(g_box.text, nullptr, t.left, t.top, t.width, t.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    g_settings.presetX = g_settings.presetY = -1;

    g_box.icon = IconFor(flags);
    g_box.specs = ButtonsFor(flags, buttons);
    const int n = int(g_box.specs.size());
    for (int i = 0; i < n; ++i) {
        const Rect br = ButtonRect(i, n, client.right, client.bottom);
        g_box.buttons[i] = CreateWindowExA(0, "Button", g_box.specs[size_t(i)].caption.c_str(), WS_CHILD | WS_VISIBLE,
                                           br.left, br.top, br.width, br.height, g_box.window, nullptr, inst, nullptr);
        SendMessageA(g_box.buttons[i], WM_SETFONT, WPARAM(g_box.font), FALSE);
        // Choose and the timer read the button's result back from here.
        SetWindowLongPtrA(g_box.buttons[i], GWLP_USERDATA, g_box.specs[size_t(i)].result);
    }
    // The default button gets focus and the default style; with no buttons nothing gets focus.
    if (n > 0) FocusButton(DefaultButtonIndex(flags, n));

    MSG msg;
    // A loop of its own. It ends when WM_DESTROY sets done, or when GetMessageA returns 0 on
    // WM_QUIT or -1.
    while (!g_box.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (KeyFilter(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (!g_box.done && msg.message == WM_QUIT) {
        // The program is ending: take the box off the screen and give the
        // owner back its input, then keep the quit for the caller.
        g_box.result = 0;
        // WM_CLOSE re-enables the previous window and kills the timer; DestroyWindow handles a box
        // that is still there afterwards.
        if (IsWindow(g_box.window)) SendMessageA(g_box.window, WM_CLOSE, 0, 0);
        if (IsWindow(g_box.window)) DestroyWindow(g_box.window);
        // Posted again so the caller's own loop still sees the quit with its exit code.
        PostQuitMessage(int(msg.wParam));
    }
    UnregisterClassA("KMsgBox", inst);
    if (boxRichEdit) FreeLibrary(boxRichEdit);
    // The chosen button's result; 0 after Escape, a closed box or a quit.
    return g_box.result;
}

namespace {
// Only ShowMsg acts on this flag, so a direct call to MsgBoxExecute still shows its box.
bool g_unattended = false;
}  // namespace

void SetUnattended(bool unattended) { g_unattended = unattended; }
bool Unattended() { return g_unattended; }

int ShowMsg(uintptr_t mode, const std::string& text, const std::string& caption, const std::string& buttons,
            int charset, uint32_t flags, int timeout) {
    if (g_unattended) {
        const std::string line = "No box shown (unattended): " + caption + ": " + OneLineText(text);
        // The debug line carries the process id; the agent log line does not.
        dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " " + line);
        AgentLog(line);
        return 0;
    }
    const Prepared p = PrepareShowMsg(mode, text, caption, charset, flags);
    // Modes 0 to 2 take the active window as owner; larger values are owner handles.
    const uintptr_t owner = mode <= kOwnerNoClose ? uintptr_t(GetActiveWindow()) : mode;
    const int result = MsgBoxExecute(owner, p.text, caption, buttons, p.flags, timeout);
    // Waits 100 ms after the box closes before returning its answer.
    Utils::Wait(100);
    return result;
}

namespace {
// An empty list gets the default captions, which ButtonsFor picks by position.
std::string ButtonsOr(const std::string& buttons) { return buttons.empty() ? kDefaultButtons : buttons; }
// An empty caption becomes the given item of the default caption list.
std::string CaptionOr(const std::string& caption, int item) {
    return caption.empty() ? DelimitedList::GetItem(kDefaultCaptions, item, "") : caption;
}
}  // namespace

void ShowErrorMsg(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                  const std::string& buttons) {
    // 0x10: button set 0, a single OK button, with icon 0x10 and no timeout.
    ShowMsg(mode, text, CaptionOr(caption, 0), ButtonsOr(buttons), charset, 0x10, 0);
}

void ShowAttentionMsg(uintptr_t mode, const std::string& text, const std::string& caption, int timeout, int charset,
                      const std::string& buttons) {
    // 0x30: button set 0 with icon 0x30. A timeout closes the box as if OK were chosen.
    ShowMsg(mode, text, CaptionOr(caption, 1), ButtonsOr(buttons), charset, 0x30, timeout);
}

bool ConfirmYesNo(uintptr_t mode, const std::string& text, const std::string& caption, int timeout, int charset,
                  const std::string& buttons) {
    // 0x24: Yes and No with icon 0x20, Yes as default. A timeout chooses the first button, Yes, so
    // the result is true; unattended, it is false.
    return ShowMsg(mode, text, CaptionOr(caption, 2), ButtonsOr(buttons), charset, 0x24, timeout) == kYes;
}

bool ConfirmOkCancel(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                     const std::string& buttons) {
    // 0x21: OK and Cancel with icon 0x20. Escape, closing the box and unattended mode all give
    // false.
    return ShowMsg(mode, text, CaptionOr(caption, 2), ButtonsOr(buttons), charset, 0x21, 0) == kOk;
}

}  // namespace KMsgBox
