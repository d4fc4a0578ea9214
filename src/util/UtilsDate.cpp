// Date texts and the day-count date-time of the Utils toolbox.
#include "util/UtilsDate.h"

#include <cmath>
#include <cstdint>

#include "util/DelimitedList.h"
#include "util/UtilsText.h"

namespace Utils {

namespace {

const char* const kMonthList = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";

// Day numbers of the proleptic Gregorian calendar counted from 1 March of the
// year 0 (Howard Hinnant's civil-date algorithms).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // carry an out-of-range month into the year
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;  // days since 1 March 0000
}

// day 0 of the date-time count is 30 December 1899
constexpr int64_t kEpochFromCivil = DaysFromCivil(1899, 12, 30);

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

std::string Two(int value) { return ZeroPad(static_cast<int64_t>(value), 2); }

}  // namespace

double EncodeDateTime(const DateTimeParts& p) {
    const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kEpochFromCivil;
    const double seconds = static_cast<double>(static_cast<int64_t>(p.hour) * 3600 + static_cast<int64_t>(p.minute) * 60 +
                                               static_cast<int64_t>(p.second));
    const double fraction = seconds / 86400.0;
    // before day 0 the time still counts forward from midnight: -1.25 is
    // 29 December 1899 06:00
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

DateTimeParts DecodeDateTime(double dt) {
    DateTimeParts p;
    // beyond about two million years there is nothing sensible to show
    if (!std::isfinite(dt) || std::fabs(dt) > 1e9) return p;
    int64_t days = static_cast<int64_t>(dt);  // towards zero
    int64_t seconds = std::llround(std::fabs(dt - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;  // the time part always runs forward, even before day 0
    }
    CivilFromDays(days + kEpochFromCivil, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

std::string ShortDate(const DateTimeParts& p) {
    // only 1..12 are looked up: the list would read -1 as its last item
    const std::string month = (p.month >= 1 && p.month <= 12) ? DelimitedList::GetItem(kMonthList, p.month, "") : "";
    return Two(p.day) + "-" + month + "-" + ZeroPad(static_cast<int64_t>(p.year), 4);
}

std::string TimeText(const DateTimeParts& p, char timeSep) {
    return Two(p.hour) + timeSep + Two(p.minute) + timeSep + Two(p.second);
}

std::string ShortDateTime(const DateTimeParts& p, const std::string& sep, char timeSep) {
    return ShortDate(p) + sep + TimeText(p, timeSep);
}

std::string LogStamp(const DateTimeParts& p, bool fourDigitYear, char dateSep, char timeSep) {
    const std::string year = fourDigitYear ? ZeroPad(static_cast<int64_t>(p.year), 4) : Two(((p.year % 100) + 100) % 100);
    return Two(p.day) + dateSep + Two(p.month) + dateSep + year + " " + TimeText(p, timeSep);
}

}  // namespace Utils
