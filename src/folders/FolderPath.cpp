// Path pieces shared by the folder resolvers and the macro expansion.
#include "folders/FolderPath.h"

namespace ShellDir {

std::string NormalizeDirSlash(const std::string& path, bool addSlash, const LeadBytePredicate& isLeadByte) {
    std::string p = path;
    // Paths of one or two characters keep their backslash, so "\" stays the root; with no
    // predicate given, every trailing backslash is treated as a plain separator.
    if (p.size() > 2 && p.back() == '\\') {
        const unsigned char before = static_cast<unsigned char>(p[p.size() - 2]);
        if (!(isLeadByte && isLeadByte(before))) p.pop_back();
    }
    if (addSlash) p += '\\';
    return p;
}

std::string FolderPart(const std::string& path) {
    // A colon cuts as well, so "C:file.txt" gives "C:", and a bare name gives an empty string.
    const std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ParentDir(const std::string& path, const LeadBytePredicate& isLeadByte) {
    return NormalizeDirSlash(FolderPart(path), false, isLeadByte);
}

}  // namespace ShellDir
