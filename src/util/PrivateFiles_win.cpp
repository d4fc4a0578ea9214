#include <windows.h>
#include <sddl.h>

#include "util/Files.h"
#include "util/KDebug.h"
#include "util/PrivateFiles_win.h"
#include "util/UtilsText.h"
#include "util/WideText_win.h"

namespace Files {

namespace {

// True when the process runs with an elevated (full administrator) token.
bool ReadElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION e = {};
    DWORD len = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &len) && e.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

// The user's own SID as text, empty when it cannot be read.
std::string UserSid() {
    std::string text;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
    char buf[256];
    DWORD len = 0;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
        char* sid = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

}  // namespace

bool Elevated() {
    static const bool elevated = ReadElevated();  // a process keeps its token
    return elevated;
}

std::string PrivateFolderSddl(bool forAdministrators, const std::string& userSid) {
    // protected (no inherited entries): full access for Administrators and SYSTEM
    std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (!forAdministrators && !userSid.empty()) sddl += "(A;OICI;FA;;;" + userSid + ")";
    return sddl;
}

Result CreatePrivateFolder(const std::string& path) {
    // An elevated run's folder gets no entry for the user: every unelevated
    // program of the same user would have it too. An unelevated run (the
    // agent) needs its own entry to use the folder at all.
    return CreatePrivateFolder(path, Elevated());
}

Result CreatePrivateFolder(const std::string& path, bool forAdministrators) {
    const std::string sddl = PrivateFolderSddl(forAdministrators, forAdministrators ? "" : UserSid());
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return Result::SystemFailed(path, "no access list for the folder");  // never the parent's access instead
    sa.lpSecurityDescriptor = sd;
    Result made;
    if (!CreateDirectoryW(Utils::Utf8ToWide(path).c_str(), &sa))  // fails when the name exists
        made = Result::SystemFailed(path, "the folder cannot be created");
    LocalFree(sd);
    return made;
}

FolderHold::FolderHold(const std::string& path) {
    // sharing reading and writing but not deleting: while the handle is open
    // nobody can rename, move or delete the folder (its files stay usable)
    HANDLE h = static_cast<HANDLE>(OpenHandle(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

void FolderHold::Release() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

ResultOf<std::string> CreateNumberedPrivateFolder(const std::string& base) {
    Result made;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = base + std::to_string(Utils::RandomInRange(10000, 100000));
        made = CreatePrivateFolder(path);
        if (made) return path;
    }
    return made;
}

Result ReplaceFileData(const std::string& path, const std::string& data) {
    Result made;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string temp = path + ".~" + std::to_string(Utils::RandomInRange(10000, 100000));
        // CREATE_NEW: a name somebody else made is never written into
        HANDLE h = static_cast<HANDLE>(OpenHandle(temp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        if (h == INVALID_HANDLE_VALUE) {
            made = Result::SystemFailed(temp, "cannot be created");
            if (made.Code() == ERROR_FILE_EXISTS) continue;
            return made;
        }
        DWORD done = 0;
        Result replaced;
        if (!(data.empty() ||
              (::WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr) && done == data.size())) ||
            !FlushFileBuffers(h))
            replaced = Result::SystemFailed(temp, "cannot be written");
        CloseHandle(h);
        if (replaced && !MoveOneFile(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            replaced = Result::SystemFailed(path, "cannot be replaced");
        if (!replaced) RemoveFile(temp);
        return replaced;
    }
    return made;
}

bool WriteNewFile(const std::string& path, const std::string& data) {
    HANDLE h = static_cast<HANDLE>(OpenHandle(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool written =
        data.empty() || (::WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr) && done == data.size());
    CloseHandle(h);
    if (!written) RemoveFile(path);
    return written;
}

bool ReadBounded(const std::string& path, uint64_t limit, std::string& data) {
    data.clear();
    HANDLE h = static_cast<HANDLE>(OpenHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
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

Result LockedFile::Open(const std::string& path) {
    Close();
    HANDLE h = static_cast<HANDLE>(OpenHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (h == INVALID_HANDLE_VALUE) return Result::SystemFailed(path, "cannot be held");
    handle_ = h;
    return Result();
}

bool LockedFile::ReadAt(uint64_t offset, void* buf, size_t n) {
    if (!handle_) return false;
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD done = 0;
    return ::ReadFile(static_cast<HANDLE>(handle_), buf, DWORD(n), &done, &at) && done == n;
}

void LockedFile::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

namespace {
struct HeldFile {
    std::string path;
    HANDLE handle = nullptr;
} g_held;
}  // namespace

void ReadHeldFileThrough(const std::string& path, void* heldHandle) {
    g_held.path = path;
    g_held.handle = static_cast<HANDLE>(heldHandle);
}

void* ReopenHeldFile(const std::string& path, bool& held) {
    held = g_held.handle && !path.empty() && Utils::SameText(path, g_held.path);
    if (!held) return nullptr;
    // the held handle denies writing and deleting: a reader shares reading only
    HANDLE h = ReOpenFile(g_held.handle, GENERIC_READ, FILE_SHARE_READ, 0);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

Result CopyFileData(const std::string& source, const std::string& target) {
    bool held = false;
    HANDLE in = static_cast<HANDLE>(ReopenHeldFile(source, held));
    if (!held) return CopyOneFile(source, target, false) ? Result() : Result::SystemFailed(target, "cannot be copied");
    if (!in) return Result::SystemFailed(source, "cannot be read");
    HANDLE out = static_cast<HANDLE>(OpenHandle(target, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    Result copied;
    if (out == INVALID_HANDLE_VALUE) copied = Result::SystemFailed(target, "cannot be created");
    std::string buf(256 * 1024, '\0');
    for (DWORD got = 1; copied && got;) {
        DWORD put = 0;
        if (!::ReadFile(in, &buf[0], DWORD(buf.size()), &got, nullptr))
            copied = Result::SystemFailed(source, "cannot be read");
        else if (got && (!::WriteFile(out, buf.data(), got, &put, nullptr) || put != got))
            copied = Result::SystemFailed(target, "cannot be written");
    }
    FILETIME created, accessed, written;
    if (copied && GetFileTime(in, &created, &accessed, &written)) SetFileTime(out, &created, &accessed, &written);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    if (!copied) RemoveFile(target);
    return copied;
}

}  // namespace Files
