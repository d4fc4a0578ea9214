// What the system supplies to portable code: a steady clock and random bits.
#pragma once

#include <cstdint>

namespace Utils {

// Milliseconds of a clock that never goes back; only differences mean anything.
int64_t SteadyMs();

// 64 random bits from the system's generator. Safe to call from any thread.
uint64_t RandomBits64();

}  // namespace Utils
