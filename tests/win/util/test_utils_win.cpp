// Win32 halves of the toolbox, against the real system (run under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ui/SLangId.h"
#include "util/KDebug.h"
#include "util/SystemSource.h"
#include "util/UtilsWin.h"

namespace {

// Captures the debug output for the lifetime of the object.
struct DebugCapture {
    // Each chunk the sink receives is appended in arrival order. All() joins the chunks with no
    // separator, so a search can match text that spans two chunks.
    std::vector<std::string> lines;
    KDebug::TextDevice::Sink previous;
    // SetSink hands back the sink it replaces, which the destructor restores. The lambda captures
    // this, so the object must stay at its address while its sink is installed.
    DebugCapture() { previous = KDebug::Output().SetSink([this](const std::string& p) { lines.push_back(p); }); }
    ~DebugCapture() { KDebug::Output().SetSink(previous); }
    std::string All() const {
        std::string s;
        for (const auto& l : lines) s += l;
        return s;
    }
};

// Joins the system directory and the name with a backslash. For example, "kernel32.dll" becomes
// the system folder followed by "\kernel32.dll".
std::string SystemFile(const char* name) {
    char dir[MAX_PATH] = {};
    GetSystemDirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\" + name;
}

TEST(VersionResource, ReadsFixedAndStringVersionsOfASystemFile) {
    const std::string v = Utils::GetExeVersion(SystemFile("kernel32.dll"), 1, 4);
    EXPECT_TRUE(std::regex_match(v, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << v;
    // Asking for two fields must give the full text cut before its second dot. For "10.0.19041.1",
    // the first dot is at 2 and the next one from 3 is at 4, so substr(0, 4) gives "10.0".
    EXPECT_EQ(Utils::GetExeVersion(SystemFile("kernel32.dll"), 1, 2), v.substr(0, v.find('.', v.find('.') + 1)));

    // Capture starts only after the GetExeVersion calls, so only SystemVersion's trace lines are
    // searched. The expected line ties SystemVersion to kernel32.dll's ProductVersion value.
    DebugCapture cap;
    const std::string sys = Utils::SystemVersion();
    EXPECT_TRUE(std::regex_match(sys, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << sys;
    // every version query leaves its trace line
    EXPECT_NE(cap.All().find("[QueryValue]  [" + SystemFile("kernel32.dll") + "]  [ProductVersion]  [" + sys + "]"),
              std::string::npos)
        << cap.All();
}

TEST(VersionResource, MissingFileGivesEmptyTextAndAnExceptionLine) {
    DebugCapture cap;
    EXPECT_EQ(Utils::GetExeVersion("C:\\no\\such\\file.exe", 1, 4), "");
    // A missing file must not throw out of GetExeVersion. It must return empty text and log the
    // exception line instead.
    EXPECT_NE(cap.All().find(" --- Utils.GetExeVersion() () --- "), std::string::npos) << cap.All();
    EXPECT_EQ(Utils::QueryValue("C:\\no\\such\\file.exe", "ProductVersion", 1, 4), "");
}

TEST(VersionResource, WidthAndCountNormalise) {
    const std::string full = Utils::GetExeVersion(SystemFile("kernel32.dll"), 1, 4);
    const std::string padded = Utils::GetExeVersion(SystemFile("kernel32.dll"), 3, 4);
    ASSERT_FALSE(full.empty());
    // With width 3, each of the four fields is at least three digits long. stoi stops at the first
    // dot and ignores leading zeros, so "010.000…" and "10.0…" both give 10.
    EXPECT_TRUE(std::regex_match(padded, std::regex(R"(\d{3,}\.\d{3,}\.\d{3,}\.\d{3,})"))) << padded;
    EXPECT_EQ(std::stoi(padded), std::stoi(full));
}

// The window's user data must already hold an int* when a WM_USER + 7 message arrives, because the
// handler increments through it. Every other message goes to the default procedure.
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 7) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrA(h, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST(ResponsiveWait, DispatchesPendingMessagesAndWaitsLongEnough) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KelpixWaitTest";
    RegisterClassA(&wc);
    // HWND_MESSAGE makes a message-only window. It receives posted messages but is never shown.
    HWND w = CreateWindowA("KelpixWaitTest", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    int handled = 0;
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

    PostMessageA(w, WM_USER + 7, 0, 0);
    PostMessageA(w, WM_USER + 7, 0, 0);
    // Both posts must be dispatched by one YieldX(0), so YieldX empties the queue rather than
    // taking a single message.
    Utils::YieldX(0);
    EXPECT_EQ(handled, 2);

    PostMessageA(w, WM_USER + 7, 0, 0);
    const int64_t t0 = Utils::SteadyMs();
    Utils::Wait(120);
    const int64_t took = Utils::SteadyMs() - t0;
    // Wait(120) must both last at least 120 ms and serve the message posted just before it.
    EXPECT_GE(took, 120);
    EXPECT_EQ(handled, 3);

    PostMessageA(w, WM_USER + 7, 0, 0);
    Utils::Wait(0);  // a wait of 0 still serves the queue once
    EXPECT_EQ(handled, 4);
    DestroyWindow(w);
}

TEST(ResponsiveWait, LeavesAPostedQuitForTheMessageLoop) {
    // PostQuitMessage sets the thread's quit state. YieldX reports it as true, and neither YieldX
    // nor Wait(200) consumes it, so PeekMessage can still remove WM_QUIT with exit code 7.
    PostQuitMessage(7);
    EXPECT_TRUE(Utils::YieldX(0));
    Utils::Wait(200);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(Utils::YieldX(0));  // taken: nothing is pending any more
}

TEST(LocalClock, LogStampUsesThePatternWithLocaleSeparators) {
    const std::string d(1, Utils::LocaleDateSeparator()), t(1, Utils::LocaleTimeSeparator());
    const std::string two = Utils::LogStampNow(false), four = Utils::LogStampNow(true);
    // Each separator is prefixed with a backslash, so a '.' separator matches only itself. The
    // year is the only field allowed four digits, and only when LogStampNow is passed true.
    const std::string dd = "\\d\\d", sepD = "\\" + d, sepT = "\\" + t;
    EXPECT_TRUE(std::regex_match(two, std::regex(dd + sepD + dd + sepD + dd + " " + dd + sepT + dd + sepT + dd))) << two;
    EXPECT_TRUE(std::regex_match(four, std::regex(dd + sepD + dd + sepD + "\\d{4} " + dd + sepT + dd + sepT + dd)))
        << four;
}

TEST(UserLanguage, ThreadLocaleMapsToAPackageLanguageName) {
    // LANGIDFROMLCID keeps the low word of the thread locale, the language id that the mapping
    // takes.
    const std::string expected = SLangId::LanguageNameFor(LANGIDFROMLCID(GetThreadLocale()));
    EXPECT_EQ(SLangId::GetUserLanguageName(), expected);
}

TEST(DebugFileSink, AppendsWithNormalisedLineBreaks) {
    const std::string path = KDebug::GetDebugFileName();
    CreateDirectoryA("C:\\ProgramData", nullptr);
    // The file is deleted first, so the read below sees only these writes.
    DeleteFileA(path.c_str());
    // Lone \r, lone \n and \r\n each become \r\n, giving "a\r\nb\r\nc\r\nd\r\n". The second call
    // appends "e\r\n", so 15 bytes are expected in all.
    KDebug::DebugMsgTo(1, "a\rb\nc\r\nd\r\n");
    KDebug::DebugMsgTo(1, "e\r\n");
    KDebug::DebugMsgTo(3, "nowhere\r\n");  // sinks other than 0..2 deliver nothing
    // FILE_SHARE_WRITE lets the open succeed even if the sink still holds the file for writing.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[256] = {};
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
    CloseHandle(h);
    DeleteFileA(path.c_str());
    EXPECT_EQ(std::string(buf, got), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

// A window of the viewer's class on a thread of its own. A hung one never
// takes its messages; a working one keeps every line it receives.
class ViewerWindow {
public:
    // The constructor blocks, for up to 5 s, until the thread has created window_ and set ready_.
    // After that the destructor's WM_CLOSE has a window to go to.
    explicit ViewerWindow(bool hung) : hung_(hung) {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        WaitForSingleObject(ready_, 5000);
    }
    // WM_CLOSE is queued before stop_ is set. A hung thread leaves its spin loop, then finds the
    // close waiting in its message loop, destroys the window and returns.
    ~ViewerWindow() {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        stop_ = true;
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    // Filled on the viewer's thread by Proc. The test reads it only after DrainViewer has
    // returned.
    std::vector<std::string> lines;

private:
    // Within a session, RegisterWindowMessageA returns the same id for the same name, which is how
    // this window recognises the sender's message. The line text arrives as a global atom whose id
    // is lp, and at most 255 characters are read.
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        // self is null until Run stores it in the user data. Messages that arrive before then fall
        // through to the default procedure.
        if (self && m == RegisterWindowMessageA(".K_DebugMsg.")) {
            char text[256] = {};
            GlobalGetAtomNameA(ATOM(lp), text, sizeof text);
            self->lines.push_back(text);
            return 0;
        }
        if (m == WM_CLOSE) {
            DestroyWindow(w);
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    static DWORD WINAPI Run(void* p) {
        auto& self = *static_cast<ViewerWindow*>(p);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = ".KDebug.";
        RegisterClassA(&wc);
        // The window is top-level rather than message-only, with the viewer's class name.
        self.window_ = CreateWindowA(".KDebug.", "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(self.window_, GWLP_USERDATA, LONG_PTR(&self));
        SetEvent(self.ready_);
        if (self.hung_) {
            while (!self.stop_) Sleep(10);  // takes no message until the test ends
        }
        MSG msg;
        while (IsWindow(self.window_) && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        // The class is unregistered after the loop ends, so the next ViewerWindow can register it
        // again.
        UnregisterClassA(".KDebug.", wc.hInstance);
        return 0;
    }
    const bool hung_;
    // Written by the test's thread and polled by the viewer's thread.
    volatile bool stop_ = false;
    HANDLE ready_ = nullptr, thread_ = nullptr;
    HWND window_ = nullptr;
};

// Any program of the user can make a window of the viewer's class. One that
// never answers costs the program no wait: lines are only queued.
TEST(DebugViewerSink, HungViewerDoesNotHoldTheProgram) {
    ViewerWindow viewer(true);
    const DWORD start = GetTickCount();
    for (int i = 0; i < 20; ++i) KDebug::DebugMsgTo(0, "line " + std::to_string(i) + "\r\n");
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps between the
    // two reads.
    const DWORD took = GetTickCount() - start;
    // a viewer that answered each line after the send's own limit would have taken 20 x 2 s
    EXPECT_LT(took, 1000u);
}

// A viewer that answers gets every line, in order, once the queue is drained.
TEST(DebugViewerSink, WorkingViewerGetsEveryLineInOrder) {
    // Lines still queued from the hung-viewer test are drained first, so this viewer receives only
    // the 50 lines below.
    KDebug::DrainViewer(60000);  // what is left for a viewer that has gone
    ViewerWindow viewer(false);
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back("line " + std::to_string(i) + "\r\n");
        KDebug::DebugMsgTo(0, sent.back());
    }
    // Waits up to 10 s for the queue to reach the viewer before the lines are compared.
    KDebug::DrainViewer(10000);
    EXPECT_EQ(viewer.lines, sent);
}

}  // namespace
