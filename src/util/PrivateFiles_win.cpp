#include <windows.h>
#include <sddl.h>

#include "util/Files.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/UtilsText.h"

namespace Files {

bool CreatePrivateFolder(const std::string& path) {
    // protected (no inherited entries): full access for Administrators, SYSTEM
    // and the user who runs the stub, nobody else
    std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buf[256];
        DWORD len = 0;
        if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
            char* sid = nullptr;
            if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
                sddl += "(A;OICI;FA;;;" + std::string(sid) + ")";
                LocalFree(sid);
            }
        }
        CloseHandle(token);
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        sa.lpSecurityDescriptor = sd;
    const BOOL made = CreateDirectoryA(path.c_str(), &sa);  // fails when the name exists
    if (sd) LocalFree(sd);
    return made != FALSE;
}

std::string CreateNumberedPrivateFolder(const std::string& base) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = base + std::to_string(Utils::RandomInRange(10000, 100000));
        if (CreatePrivateFolder(path)) return path;
    }
    return "";
}

bool ReplaceFileData(const std::string& path, const std::string& data) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string temp = path + ".~" + std::to_string(Utils::RandomInRange(10000, 100000));
        // CREATE_NEW: a name somebody else made is never written into
        HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        DWORD done = 0;
        const bool written = (data.empty() || (::WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr) &&
                                               done == data.size())) &&
                             FlushFileBuffers(h);
        CloseHandle(h);
        if (written && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DeleteFileA(temp.c_str());
        return false;
    }
    return false;
}

bool ReadBounded(const std::string& path, uint64_t limit, std::string& data) {
    data.clear();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 0 && uint64_t(size.QuadPart) <= limit;
    if (ok && size.QuadPart > 0) {
        data.resize(size_t(size.QuadPart));
        DWORD done = 0;
        ok = ::ReadFile(h, &data[0], DWORD(data.size()), &done, nullptr) && done == data.size();
        // a file still growing is not taken as whole
        char more;
        if (ok && ::ReadFile(h, &more, 1, &done, nullptr) && done != 0) ok = false;
    }
    CloseHandle(h);
    if (!ok) data.clear();
    return ok;
}

bool LockedFile::Open(const std::string& path) {
    Close();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

void LockedFile::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace Files
