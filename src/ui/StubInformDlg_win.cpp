/*
 * Shows the inform page as its own top-level window with a private message loop.
 * RichTextBoxExecute clears the shared informBox and loads the rich-edit library. It registers the
 * window class, then creates the fonts, the window, the edit control and, only when there is a
 * link, the button. It then pumps messages until WindowProc marks the box done on WM_DESTROY.
 * Layout and Paint read informBox to fit the edit above the button band and to draw that band.
 * Everything is released at the end and informBox is cleared again.
 */
#include <windows.h>
#include <richedit.h>
#include <shellapi.h>

#include "ui/StubInformDlg.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"

namespace StubInformDlg {
namespace {

// Registered at the start of each run and unregistered at its end.
constexpr const char* kClass = "KRichEditBox";
// kBand is the height of the bottom strip for the button: the button's top sits 33 pixels above
// the bottom, so a 25-pixel button leaves 10 pixels above it and 8 below it inside the 43.
constexpr int kBand = 43, kButtonW = 160, kButtonH = 25;

// State of the open box, shared by RichTextBoxExecute and the window procedure; done is set on
// WM_DESTROY and ends the message loop.
struct Box {
    std::string link;
    HWND window = nullptr, edit = nullptr, button = nullptr;
    HFONT buttonFont = nullptr, textFont = nullptr;
    bool done = false;
} informBox;

// Hands the link to the shell with no verb, so it opens with whatever the system associates with
// it; the result is not checked.
void OpenLink(const std::string& link) {
    ShellExecuteA(GetDesktopWindow(), nullptr, link.c_str(), nullptr, nullptr, SW_SHOW);
}

// Example: a 344 by 320 client area with a link gives the edit 341 by 277 at x 3, and the button
// at x 92, y 287.
void Layout(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    const int cw = r.right, ch = r.bottom;
    const bool withLink = !informBox.link.empty();
    if (informBox.edit) MoveWindow(informBox.edit, 3, 0, cw - 3, withLink ? ch - kBand : ch, TRUE);
    if (informBox.button) MoveWindow(informBox.button, (cw - kButtonW) / 2, ch - 33, kButtonW, kButtonH, TRUE);
}

// Fills the client area with the window color; with a link it also draws a one-pixel dark line at
// the top of the band and the button-face color below it.
void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    if (!informBox.link.empty()) {
        RECT line = {0, r.bottom - kBand, r.right, r.bottom - kBand + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
        RECT band = {0, r.bottom - kBand + 1, r.right, r.bottom};
        FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    }
    EndPaint(hwnd, &ps);
}

// A button click opens the link and posts WM_CLOSE, so the default handler destroys the window;
// WM_DESTROY then sets done for the loop in RichTextBoxExecute.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SIZE:
            Layout(hwnd);
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_COMMAND:
            if (informBox.button && HWND(lParam) == informBox.button) {
                OpenLink(informBox.link);
                PostMessageA(hwnd, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_DESTROY:
            informBox.done = true;
            return 1;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

// Blocks until the window is destroyed or a quit message arrives.
void RichTextBoxExecute(const RichTextBoxArgs& a) {
    informBox = Box();
    // The trimmed link decides whether a button is made, how tall the edit is and whether the band
    // is painted.
    informBox.link = Utils::Trim(a.link);
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // from the system folder only: a file of that name beside the agent is never loaded
    HMODULE riched = static_cast<HMODULE>(Utils::LoadSystemLibrary("RICHED32.DLL"));
    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);

    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // The button font's height is the point size in pixels at the screen's vertical DPI, negative
    // to ask for character height: 8 points at 96 DPI gives MulDiv(8, 96, 72) = 11, so -11.
    informBox.buttonFont = CreateFontA(-MulDiv(a.fontSize, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, BYTE(a.charset),
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, a.fontFace.c_str());
    // The text font is fixed at 15 pixels; an empty face or Tahoma becomes Verdana.
    const std::string face = (!a.fontFace.empty() && a.fontFace != "Tahoma") ? a.fontFace : "Verdana";
    informBox.textFont = CreateFontA(15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, BYTE(a.charset), OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face.c_str());

    // Centered on the primary screen; a window wider or taller than the screen gets a negative
    // position.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - a.width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - a.height) / 2;
    informBox.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kClass, a.title.c_str(),
                               WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, left, top, a.width, a.height,
                               HWND(a.owner), nullptr, inst, nullptr);
    if (informBox.window) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN;
        // Right-to-left adds right alignment here and right-to-left reading order through the
        // extended style.
        if (a.rightToLeft) style |= ES_RIGHT;
        informBox.edit = CreateWindowExA(a.rightToLeft ? WS_EX_RTLREADING : 0, "RICHEDIT", "", style, 0, 0, 10, 10, informBox.window,
                                 nullptr, inst, nullptr);
        if (informBox.edit) {
            SendMessageA(informBox.edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
            SendMessageA(informBox.edit, WM_SETFONT, WPARAM(informBox.textFont), FALSE);
            SendMessageA(informBox.edit, EM_SETBKGNDCOLOR, 0, LPARAM(GetSysColor(COLOR_WINDOW)));
            // as it stands: the control shows RTF formatted and anything else plainly
            SendMessageA(informBox.edit, WM_SETTEXT, 0, LPARAM(a.text.c_str()));
        }
        if (!informBox.link.empty()) {
            informBox.button = CreateWindowExA(0, "Button", a.buttonCaption.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, kButtonW,
                                       kButtonH, informBox.window, nullptr, inst, nullptr);
            SendMessageA(informBox.button, WM_SETFONT, WPARAM(informBox.buttonFont), FALSE);
            SetWindowLongPtrA(informBox.button, GWLP_USERDATA, 1);
            SetFocus(informBox.button);
            SetActiveWindow(informBox.window);
            SendMessageA(informBox.button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        // Placed by hand, because the WM_SIZE sent while the window was being created came before
        // the edit and button existed.
        Layout(informBox.window);
        MSG msg;
        // The loop ends on done, on WM_QUIT (GetMessage returns 0) or on an error (-1).
        while (!informBox.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // a quit that ended the box belongs to the caller's loop
        if (!informBox.done) PostQuitMessage(int(msg.wParam));
    }
    // Runs whether or not the window was created; both fonts were made before that check, so they
    // are deleted either way.
    UnregisterClassA(kClass, inst);
    DeleteObject(informBox.buttonFont);
    DeleteObject(informBox.textFont);
    if (riched) FreeLibrary(riched);
    informBox = Box();
}

bool ShowRichTextBox(const RichTextBoxArgs& a) {
    // A link opens only when the user clicks the page's button: a page
    // without text shows nothing and opens nothing.
    if (a.text.empty()) return false;
    RichTextBoxExecute(a);
    return true;
}

}  // namespace StubInformDlg
