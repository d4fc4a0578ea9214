// Date texts of the Utils toolbox. The portable functions take the broken-down
// date-time and the locale separators; the Win32 side supplies "now" and the
// user's separators.
#pragma once

#include <string>

namespace Utils {

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// local time as a day count since 30 December 1899 with the time as fraction
double EncodeDateTime(const DateTimeParts& p);
DateTimeParts DecodeDateTime(double dt);

std::string ShortDate(const DateTimeParts& p);                    // 08-DEC-2026
std::string TimeText(const DateTimeParts& p, char timeSep);         // HH:NN:SS
std::string ShortDateTime(const DateTimeParts& p, const std::string& sep, char timeSep);
std::string LogStamp(const DateTimeParts& p, bool fourDigitYear, char dateSep, char timeSep);

}  // namespace Utils
