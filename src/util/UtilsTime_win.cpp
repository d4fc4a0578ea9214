// Timing, the responsive wait, and dates from the local clock.
#include <windows.h>

#include "util/KDebug.h"
#include "util/SystemSource.h"
#include "util/UtilsWin.h"

namespace Utils {

bool YieldX(uint32_t ms) {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit belongs to the message loop that runs after this
            // wait: it goes back into the queue, and pumping stops here.
            PostQuitMessage(static_cast<int>(msg.wParam));
            quit = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Sleep(ms);
    return quit;
}

void Wait(int64_t ms, uint32_t step) {
    if (step == 0) {
        int64_t s = ms / 10;
        if (s < 1) s = 1;
        if (s > 25) s = 25;
        step = static_cast<uint32_t>(s);
    }
    const int64_t start = SteadyMs();
    do {
        if (YieldX(step)) return;  // the program is quitting: stop waiting
    } while (SteadyMs() - start < ms);
}

DateTimeParts NowParts() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    DateTimeParts p;
    p.year = st.wYear;
    p.month = st.wMonth;
    p.day = st.wDay;
    p.hour = st.wHour;
    p.minute = st.wMinute;
    p.second = st.wSecond;
    return p;
}

namespace {
char LocaleChar(LCTYPE type, char dflt) {
    char buf[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) > 1) return buf[0];
    return dflt;
}
}  // namespace

char LocaleDateSeparator() { return LocaleChar(LOCALE_SDATE, '/'); }
char LocaleTimeSeparator() { return LocaleChar(LOCALE_STIME, ':'); }

std::string LogStampNow(bool fourDigitYear) {
    return LogStamp(NowParts(), fourDigitYear, LocaleDateSeparator(), LocaleTimeSeparator());
}

std::string ShortDateTimeNow(const std::string& sep) {
    return ShortDateTime(NowParts(), sep, LocaleTimeSeparator());
}

}  // namespace Utils
