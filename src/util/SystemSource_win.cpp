// The steady clock and the random bits on Windows. rand_s asks the system's
// own generator: no state to seed or to guard between threads.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include "util/SystemSource.h"

namespace Utils {

int64_t SteadyMs() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) f.QuadPart = 1000;
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // whole seconds and the rest apart: no overflow however long the system runs
    return now.QuadPart / freq.QuadPart * 1000 + now.QuadPart % freq.QuadPart * 1000 / freq.QuadPart;
}

uint64_t RandomBits64() {
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        // no system generator: the counter and the process still differ from run to run
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return (uint64_t(GetCurrentProcessId()) << 32 ^ uint64_t(now.QuadPart)) * 6364136223846793005ULL;
    }
    return uint64_t(high) << 32 | low;
}

}  // namespace Utils
