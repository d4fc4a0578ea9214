// Native half of the Files module: the native build has no double-byte code page.
#include "util/Files.h"

namespace Files {

bool IsLeadByte(char) { return false; }

}  // namespace Files
