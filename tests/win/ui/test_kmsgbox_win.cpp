// The message box as a real window: a watcher thread finds it, reads it back
// and answers it the way a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/KMsgBox.h"

namespace {

using namespace KMsgBox;

// Snapshot the watcher takes of the box. Each Button child goes into the three parallel vectors in
// z-order. Any other child is taken as the text control, and a later one overwrites an earlier
// one.
struct Seen {
    std::string title, text;
    RECT box = {}, client = {}, textRect = {};
    DWORD textStyle = 0, textExStyle = 0;
    std::vector<std::string> captions;
    std::vector<RECT> buttonRects;  // client coordinates
    // Read through GetGUIThreadInfo for the box's own thread, since a focus query from the watcher
    // thread would cover only its own input state.
    HWND focus = nullptr;
    std::vector<HWND> buttons;
};

// The box is up once it has been placed and has its buttons.
HWND WaitForBox() {
    // Polls up to 500 times, 10 ms apart, about five seconds in all. The width check and the
    // Button child keep the watcher from acting on a window that is not yet sized or filled.
    for (int i = 0; i < 500; ++i) {
        HWND w = FindWindowA("KMsgBox", nullptr);
        RECT r;
        if (w && IsWindowVisible(w) && GetWindowRect(w, &r) && r.right - r.left > 10 &&
            FindWindowExA(w, nullptr, "Button", nullptr))
            return w;
        Sleep(10);
    }
    // nullptr tells the caller that no box appeared in time.
    return nullptr;
}

Seen Inspect(HWND box) {
    Seen s;
    char buf[4096];
    GetWindowTextA(box, buf, sizeof buf);
    s.title = buf;
    GetWindowRect(box, &s.box);
    GetClientRect(box, &s.client);
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        RECT r;
        GetWindowRect(c, &r);
        // The rect's two corners are passed as a two-point array and mapped from screen to box
        // client coordinates, so rects can be compared with the client area.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        if (lstrcmpiA(cls, "Button") == 0) {
            GetWindowTextA(c, buf, sizeof buf);
            s.captions.push_back(buf);
            s.buttonRects.push_back(r);
            s.buttons.push_back(c);
        } else {
            GetWindowTextA(c, buf, sizeof buf);
            s.text = buf;
            s.textRect = r;
            s.textStyle = DWORD(GetWindowLongA(c, GWL_STYLE));
            s.textExStyle = DWORD(GetWindowLongA(c, GWL_EXSTYLE));
        }
    }
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof gti;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gti)) s.focus = gti.hwndFocus;
    return s;
}

// Shows a box on this thread while a watcher thread inspects it and acts.
int WithBox(const std::function<int()>& show, const std::function<void(HWND, const Seen&)>& act, Seen* seen = nullptr) {
    // The watcher waits for the box, lets it settle for 50 ms, records it and acts, while show()
    // runs the box on this thread. If no box appears, the watcher returns without acting.
    std::thread watcher([&] {
        HWND box = WaitForBox();
        if (!box) return;
        Sleep(50);
        const Seen s = Inspect(box);
        // seen is written before act runs, so the caller's snapshot shows the box before any key
        // or click.
        if (seen) *seen = s;
        act(box, s);
    });
    const int result = show();
    // Joining after show() returns makes sure the watcher is finished with the captured references
    // before they go out of scope.
    watcher.join();
    return result;
}

// Posted rather than sent, so the watcher never blocks on the box's thread and several keys queue
// in order.
void Key(HWND box, WPARAM key) { PostMessageA(box, WM_KEYDOWN, key, 0); }

const char* kButtons = kDefaultButtons;

// Flags 0 to 5 must each show their button set with the default captions; each box is closed with
// Escape.
TEST(KMsgBoxWindow, ButtonSetsCarryTheirCaptions) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {0, {"&OK"}},
        {1, {"&OK", "&Cancel"}},
        {2, {"&Abort", "&Retry", "&Ignore"}},
        {3, {"&Yes", "&No", "&Cancel"}},
        {4, {"&Yes", "&No"}},
        {5, {"&Retry", "&Cancel"}},
    };
    for (const auto& c : cases) {
        Seen s;
        const int r = WithBox([&] { return MsgBoxExecute(0, "text", "Title", kButtons, c.flags, 0); },
                              [](HWND box, const Seen&) { Key(box, VK_ESCAPE); }, &s);
        EXPECT_EQ(r, kNone) << c.flags;  // Escape closes without a button
        EXPECT_EQ(s.captions, c.captions) << c.flags;
        EXPECT_EQ(s.title, "Title");
        // laid out from the right edge leftwards, 70 wide, no gaps
        const int n = int(s.buttonRects.size());
        for (int i = 0; i < n; ++i) {
            // Button i sits 70*(n-1-i) left of the last one, whose left edge is 80 from the
            // client's right edge. With three buttons they start at right-220, right-150 and
            // right-80.
            EXPECT_EQ(s.buttonRects[size_t(i)].left, s.client.right - 80 - 70 * (n - 1 - i)) << c.flags;
            // All buttons share a top 29 pixels above the client bottom.
            EXPECT_EQ(s.buttonRects[size_t(i)].top, s.client.bottom - 29);
            EXPECT_EQ(s.buttonRects[size_t(i)].right - s.buttonRects[size_t(i)].left, 70);
        }
    }
    // a translated list with too few items: captionless buttons
    Seen s;
    // The returned value is ignored here; only the captions in the snapshot are checked.
    WithBox([&] { return MsgBoxExecute(0, "t", "T", "|&Ja|&Nein|", 4, 0); },
            [](HWND box, const Seen&) { Key(box, VK_ESCAPE); }, &s);
    EXPECT_EQ(s.captions, (std::vector<std::string>{"", ""}));
}

TEST(KMsgBoxWindow, KeyboardChoosesButtons) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::function<void(HWND)> keys;
        int result;
    };
    // 0x200 makes the third button the default, as the case name says. Left from the first button
    // wraps to the last, and Tab moves one button per press.
    const Case cases[] = {
        {"letter N", 3, [](HWND b) { Key(b, 'N'); }, kNo},
        {"Alt+c", 3, [](HWND b) { PostMessageA(b, WM_SYSCHAR, 'c', 0); }, kCancel},
        {"Return on the default third button", 3 | 0x200, [](HWND b) { Key(b, VK_RETURN); }, kCancel},
        {"Right then Return", 3, [](HWND b) { Key(b, VK_RIGHT); Key(b, VK_RETURN); }, kNo},
        {"Left wraps to the last", 3, [](HWND b) { Key(b, VK_LEFT); Key(b, VK_RETURN); }, kCancel},
        {"Tab twice", 2, [](HWND b) { Key(b, VK_TAB); Key(b, VK_TAB); Key(b, VK_RETURN); }, kIgnore},
        {"Escape", 1, [](HWND b) { Key(b, VK_ESCAPE); }, kNone},
    };
    for (const auto& c : cases) {
        Seen s;
        const int r = WithBox([&] { return MsgBoxExecute(0, "Choose", "Keys", kButtons, c.flags, 0); },
                              [&](HWND box, const Seen&) { c.keys(box); }, &s);
        EXPECT_EQ(r, c.result) << c.what;
    }
    // the default button holds the focus
    Seen s;
    // With 0x100 the snapshot must show the second of the three buttons holding the focus.
    WithBox([&] { return MsgBoxExecute(0, "x", "x", kButtons, 3 | 0x100, 0); },
            [](HWND box, const Seen&) { Key(box, VK_ESCAPE); }, &s);
    ASSERT_EQ(s.buttons.size(), 3u);
    EXPECT_EQ(s.focus, s.buttons[1]);
}

TEST(KMsgBoxWindow, ClickAndTimeout) {
    const int clicked = WithBox([&] { return MsgBoxExecute(0, "x", "x", kButtons, 4, 0); },
                                [](HWND, const Seen& s) { PostMessageA(s.buttons[1], BM_CLICK, 0, 0); });
    EXPECT_EQ(clicked, kNo);
    // a timeout answers with the first button: Yes
    const DWORD t0 = GetTickCount();
    EXPECT_TRUE(ConfirmYesNo(kOwnerPlain, "Update now?", "", 400, 0, ""));
    // The lower bound sits below 400 ms to allow for the coarse resolution of GetTickCount.
    EXPECT_GE(GetTickCount() - t0, 350u);
}

// Posts WM_QUIT with exit code 7 from inside the box's message loop, so the test can check that
// the same code is still queued afterwards.
void CALLBACK QuitFromTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(7); }

// A box that cannot be made returns at once; a quit while a box is open takes
// the box off the screen, gives the owner back its input and keeps the quit.
TEST(KMsgBoxWindow, NoWindowOrAQuitEndsTheBoxCleanly) {
    // A window created and destroyed at once leaves a handle that no longer names a window, which
    // is then passed as the owner.
    HWND stale = CreateWindowA("STATIC", "gone", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(stale, nullptr);
    DestroyWindow(stale);
    std::thread guard([] {
        // should the box appear after all, answer it so the test ends
        if (HWND box = WaitForBox()) PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    const DWORD t0 = GetTickCount();
    // The guard only acts if a box appears, so the call must return 0 well under 3 s without being
    // answered.
    EXPECT_EQ(MsgBoxExecute(uintptr_t(stale), "x", "x", kButtons, 0, 500), 0);
    EXPECT_LT(GetTickCount() - t0, 3000u);
    guard.join();
    EXPECT_EQ(FindWindowA("KMsgBox", nullptr), nullptr);

    HWND owner = CreateWindowA("STATIC", "owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(owner, nullptr);
    // The owner is made active so the test can see whether it is enabled again once the quit ends
    // the box.
    SetActiveWindow(owner);
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, QuitFromTimer);
    const int r = MsgBoxExecute(0, "Quit arrives", "x", kButtons, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(FindWindowA("KMsgBox", nullptr), nullptr) << "the box stayed on screen";
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner stayed disabled";
    MSG msg;
    // PM_REMOVE takes the WM_QUIT off the queue so it cannot end anything after this test.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
    EXPECT_EQ(msg.wParam, 7u);
    DestroyWindow(owner);
}

TEST(KMsgBoxWindow, HeadingModesAndNoClose) {
    Seen s;
    // kOwnerWithHeading gives the box an Error title and puts an ERROR heading before the text.
    WithBox([&] { ShowErrorMsg(kOwnerWithHeading, "Disk full", "", 0, ""); return 0; },
            [](HWND box, const Seen&) { Key(box, VK_RETURN); }, &s);
    EXPECT_EQ(s.title, "Error");
    EXPECT_EQ(s.text.find("ERROR"), 0u) << s.text;
    EXPECT_NE(s.text.find("Disk full"), std::string::npos);

    // mode 2: no heading; Close and Alt+F4 do nothing, Escape still closes
    bool stillThere = false;
    const int r = WithBox(
        [&] { return ShowMsg(kOwnerNoClose, "Working", "Setup", "", 0, 0x40, 0); },
        [&](HWND box, const Seen&) {
            // SC_CLOSE is posted and given 300 ms; the box must still exist afterwards, and Escape
            // then closes it with kNone.
            PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            Sleep(300);
            stillThere = IsWindow(box) != FALSE;
            Key(box, VK_ESCAPE);
        },
        &s);
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(r, kNone);
    EXPECT_EQ(s.text, "Working");
}

TEST(KMsgBoxWindow, RightToLeftCharsets) {
    // Both charset values must right-align the text control and set RTL reading; charset 0 below
    // must not right-align.
    for (int charset : {177, 178}) {
        Seen s;
        WithBox([&] { return ShowMsg(kOwnerPlain, "text", "c", "", charset, 0, 0); },
                [](HWND box, const Seen&) { Key(box, VK_ESCAPE); }, &s);
        EXPECT_TRUE(s.textStyle & ES_RIGHT) << charset;
        EXPECT_TRUE(s.textExStyle & WS_EX_RTLREADING) << charset;
    }
    Seen s;
    WithBox([&] { return ShowMsg(kOwnerPlain, "text", "c", "", 0, 0, 0); }, [](HWND box, const Seen&) { Key(box, VK_ESCAPE); },
            &s);
    EXPECT_FALSE(s.textStyle & ES_RIGHT);
}

TEST(KMsgBoxWindow, SizeAndPositionFollowTheText) {
    RECT work;
    // The work area is the reference: a short box is 360 wide and centred in it on both axes.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    Seen shortBox, longBox, placed, again;
    auto esc = [](HWND box, const Seen&) { Key(box, VK_ESCAPE); };
    WithBox([&] { return MsgBoxExecute(0, "Short", "t", kButtons, 0, 0); }, esc, &shortBox);
    std::string longText(400, 'W');
    longText += "<P>second line";
    WithBox([&] { return MsgBoxExecute(0, longText, "t", kButtons, 0, 0); }, esc, &longBox);

    const int shortW = shortBox.box.right - shortBox.box.left;
    EXPECT_EQ(shortW, 360);
    EXPECT_EQ(shortBox.box.left, work.left + (work.right - work.left - shortW) / 2);
    const int shortH = shortBox.box.bottom - shortBox.box.top;
    EXPECT_EQ(shortBox.box.top, work.top + (work.bottom - work.top - shortH) / 2);

    // the long line is cut at 600 pixels and counted as several lines
    const int longW = longBox.box.right - longBox.box.left;
    const int textW = longBox.textRect.right - longBox.textRect.left;
    EXPECT_EQ(textW, 610);
    // Box width is the text control width, two sizing frames, 64 and the 54-pixel band; with a 610
    // text control that is 728 plus the frames.
    EXPECT_EQ(longW, textW + 2 * GetSystemMetrics(SM_CXFRAME) + 64 + 54);
    EXPECT_GT(longBox.box.bottom - longBox.box.top, shortH);
    // the text control sits right of the blue band, centred in the rest
    EXPECT_EQ(longBox.textRect.left, (longBox.client.right - 54 - textW) / 2 + 54);

    // The preset applies to the next box only; the box after it is centred again, at the same
    // place as the first short one.
    SetMsgBoxPos(20, 30);
    WithBox([&] { return MsgBoxExecute(0, "Short", "t", kButtons, 0, 0); }, esc, &placed);
    EXPECT_EQ(placed.box.left, 20);
    EXPECT_EQ(placed.box.top, 30);
    WithBox([&] { return MsgBoxExecute(0, "Short", "t", kButtons, 0, 0); }, esc, &again);
    EXPECT_EQ(again.box.left, shortBox.box.left);  // the preset is used once
}

// The same sentence with and without <B> tags must give the same control text and the same box
// height. The bold version may be at most 200 pixels wider.
TEST(KMsgBoxWindow, BoldTextStaysOnItsLines) {
    Seen plain, bold;
    auto esc = [](HWND box, const Seen&) { Key(box, VK_ESCAPE); };
    WithBox([&] { return MsgBoxExecute(0, "Please insert DISK #2 and press OK", "t", kButtons, 1, 0); }, esc, &plain);
    WithBox([&] { return MsgBoxExecute(0, "Please insert <B>DISK #2</B> and press OK", "t", kButtons, 1, 0); }, esc,
            &bold);
    EXPECT_EQ(bold.text, plain.text);
    // widened only as far as the control needs to keep the bold run on one line
    EXPECT_EQ(bold.box.bottom - bold.box.top, plain.box.bottom - plain.box.top);
    EXPECT_LE(bold.textRect.right - bold.textRect.left, plain.textRect.right - plain.textRect.left + 200);
}

}  // namespace
