// Native half of the Files module: the native build has no double-byte code page.
#include "util/Files.h"

namespace Files {

bool IsLeadByte(char) { return false; }

std::string PackageNameToPath(const std::string& name) { return name; }

std::string ShownPath(const std::string& path) { return path; }

}  // namespace Files
