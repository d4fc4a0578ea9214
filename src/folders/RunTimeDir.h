// The eight run-time folder slots behind the <RunTimeDir_n> macros.
#pragma once

#include <string>

namespace RunTimeDir {

constexpr int kSlots = 8;

// Slot n (1 to 8), resolved from its descriptor on the first request and kept
// for the rest of the run. This program leaves every descriptor empty, so every
// slot is the empty string; a number outside 1..8 gives the empty string too.
std::string GetRunTimeDir(int n);

}  // namespace RunTimeDir
