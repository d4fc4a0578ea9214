// The steady clock and the random bits natively.
#include <chrono>
#include <random>

#include "util/SystemSource.h"

namespace Utils {

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t RandomBits64() {
    // seeded once per thread: seeding on every call repeats the numbers of
    // calls made within one clock tick
    thread_local std::mt19937_64 generator((static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                           static_cast<uint64_t>(SteadyMs()));
    return generator();
}

}  // namespace Utils
