// A yes/no fact about the running system (an entry point present, a version,
// an environment setting), learned on first use and kept for the run.
#pragma once

#include <cstdint>

namespace Utils {

class CachedFact {
public:
    template <typename Probe>
    bool Get(Probe probe) {
        if (state_ == kUnknown) state_ = probe() ? 1 : 0;
        return state_ == 1;
    }

private:
    static constexpr uint8_t kUnknown = 255;
    uint8_t state_ = kUnknown;
};

}  // namespace Utils
