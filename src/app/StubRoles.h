// The start sequence and the four roles of the program: setup stub, spanned
// first level, plain auto-update program and its resident X_ copy.
#pragma once

namespace StubRoles {

// The whole run of the process: start lines, role, exit lines. Returns the
// process exit code.
int RunProgram();

}  // namespace StubRoles
