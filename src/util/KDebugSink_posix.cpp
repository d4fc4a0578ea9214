// Native builds (tools and tests): debug lines go to standard error when the
// environment variable KELPIX_DEBUG is set, and nowhere otherwise.
#include "util/KDebug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace KDebug {

// Recursive, like the critical section on Windows: a sink may write back
// into the device on the same thread.
struct TextDevice::Lock {
    std::recursive_mutex m;
};
TextDevice::Lock* NewDeviceLock() { return new TextDevice::Lock; }
void DeleteDeviceLock(TextDevice::Lock* lock) { delete lock; }
void EnterDeviceLock(TextDevice::Lock* lock) { lock->m.lock(); }
void LeaveDeviceLock(TextDevice::Lock* lock) { lock->m.unlock(); }

TextDevice& Output() {
    static TextDevice device([](const std::string& piece) {
        static const bool on = std::getenv("KELPIX_DEBUG") != nullptr;
        if (on) std::fwrite(piece.data(), 1, piece.size(), stderr);
    });
    return device;
}

void DrainViewer(unsigned) {}

}  // namespace KDebug
