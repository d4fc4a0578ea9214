// Run-time folder slots: a descriptor and a cached value per slot, the value
// "*" marking a slot that is not resolved yet.
#include "folders/RunTimeDir.h"

namespace RunTimeDir {
namespace {

const char* const kUnresolved = "*";

// No descriptor is set in this program.
const std::string kDescriptors[kSlots] = {};

std::string gCache[kSlots] = {kUnresolved, kUnresolved, kUnresolved, kUnresolved,
                              kUnresolved, kUnresolved, kUnresolved, kUnresolved};

// An empty descriptor names no folder; a set one would be the folder itself.
std::string Resolve(const std::string& descriptor) { return descriptor.empty() ? std::string() : descriptor; }

}  // namespace

std::string GetRunTimeDir(int n) {
    if (n < 1 || n > kSlots) return "";
    std::string& slot = gCache[n - 1];
    if (slot == kUnresolved) slot = Resolve(kDescriptors[n - 1]);
    return slot;
}

}  // namespace RunTimeDir
