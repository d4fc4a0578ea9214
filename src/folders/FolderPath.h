// Path pieces shared by the folder resolvers and the macro expansion. Portable:
// the double-byte test comes in as a predicate (IsDBCSLeadByte on Windows).
#pragma once

#include <functional>
#include <string>

namespace ShellDir {

// true when the byte starts a double-byte character in the system code page
using LeadBytePredicate = std::function<bool(unsigned char)>;

// Removes one trailing backslash from a path longer than two characters (kept
// when the byte before it is a lead byte: then it is the second half of a
// double-byte character), then appends one when addSlash is set.
// "C:\" -> "C:" (or "C:\" with addSlash).
std::string NormalizeDirSlash(const std::string& path, bool addSlash, const LeadBytePredicate& isLeadByte = nullptr);

// The path up to and including its last backslash or drive colon; empty when
// it has neither.
std::string FolderPart(const std::string& path);

// FolderPart normalised without a trailing backslash: the parent of
// "C:\ProgramData" is "C:".
std::string ParentDir(const std::string& path, const LeadBytePredicate& isLeadByte = nullptr);

}  // namespace ShellDir
