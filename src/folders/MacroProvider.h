// The program's macro values: the real folder resolvers, names, clock and
// locale. ExpandMacros here is what the program calls.
#pragma once

#include <string>

#include "folders/MacroExpand.h"

namespace Macros {

MacroProvider& SystemMacroProvider();

// ExpandMacros with the system's values.
std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool withFolders);

}  // namespace Macros
