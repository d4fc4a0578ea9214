// Win32 halves of the Utils toolbox: version resources, timing and the
// responsive wait, and dates from the local clock and locale.
#pragma once

#include <cstdint>
#include <string>

#include "util/UtilsDate.h"

namespace Utils {

std::string OwnPath();  // full path of the program's own file
// A text of the system's ANSI code page as UTF-16, for the wide-only calls.
std::wstring AnsiToWide(const std::string& text);

// Version resources. An empty file name means the program's own file.
std::string GetExeVersion(const std::string& fileName, int width, int count);
std::string QueryValue(const std::string& fileName, const std::string& valueName, int width, int count);
std::string GetProductVersion(const std::string& fileName, int width, int count);
std::string SystemVersion();  // product version of kernel32.dll in the system folder

// Timing (the clock is SteadyMs, util/SystemSource.h).
// Dispatches pending messages, then sleeps ms. A WM_QUIT found in the queue
// is posted again for the message loop and ends the dispatching; the result
// then is true.
bool YieldX(uint32_t ms);
// A responsive wait of ms in steps of YieldX; ends early when a quit is pending.
void Wait(int64_t ms, uint32_t step = 0);

// Dates (-1 means now) with the user's locale separators.
DateTimeParts NowParts();
char LocaleDateSeparator();
char LocaleTimeSeparator();
std::string LogStampNow(bool fourDigitYear);
std::string ShortDateTimeNow(const std::string& sep);

}  // namespace Utils
