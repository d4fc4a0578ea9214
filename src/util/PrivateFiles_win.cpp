#include <windows.h>
#include <sddl.h>
#include <winternl.h>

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

namespace {

using NtCreateFileCall = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*,
                                      ULONG, ULONG, ULONG, ULONG, void*, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(LONG);

// ntdll is in every process from its first instruction: its calls are bound
// here at run time, so the image imports nothing that is not a KnownDLL.
template <class Call>
Call NtdllCall(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

// "C:\a\b" as the object manager names it: "\??\C:\a\b"; a UNC path
// "\\server\share\b" as "\??\UNC\server\share\b". Empty for a relative path.
std::wstring NtPath(const std::string& path) {
    const std::wstring w = Utils::Utf8ToWide(path);
    if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\??\\", 0) == 0) return L"\\??\\" + w.substr(4);
    const bool absolute = w.rfind(L"\\\\", 0) == 0 || (w.size() >= 3 && w[1] == L':' && (w[2] == L'\\' || w[2] == L'/'));
    if (!absolute) return L"";
    // ".", ".." and "/" are the Win32 layer's: the object manager takes a name as it is
    std::wstring full(w.size() + MAX_PATH, L'\0');
    const DWORD n = GetFullPathNameW(w.c_str(), DWORD(full.size()), &full[0], nullptr);
    if (!n || n >= full.size()) return L"";
    full.resize(n);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

}  // namespace

Result CreatePrivateFolder(const std::string& path) { return CreatePrivateFolder(path, Elevated()); }

Result CreatePrivateFolder(const std::string& path, bool forAdministrators) {
    FolderHold made;
    return made.Create(path, forAdministrators);  // released at once: the caller keeps no hold
}

FolderHold::FolderHold(const std::string& path) : path_(path) {
    // sharing reading and writing but not deleting: while the handle is open
    // nobody can rename, move or delete the folder (its files stay usable)
    // (reading its attributes too: StillNamed asks what the handle holds)
    HANDLE h = static_cast<HANDLE>(OpenHandle(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

Result FolderHold::Create(const std::string& path) {
    // An elevated run's folder gets no entry for the user: every unelevated
    // program of the same user would have it too. An unelevated run (the
    // agent) needs its own entry to use the folder at all.
    return Create(path, Elevated());
}

// The folder is made and held in one call: the handle that creates it is the
// one that holds it, so no other program can put anything under the name
// between the two (a folder made and then opened again by its name could be
// swapped for a junction in between, in a parent the user's programs write).
// FILE_CREATE fails when anything has the name already, a planted folder or a
// junction alike; FILE_OPEN_REPARSE_POINT keeps a reparse point from being
// followed. The parent (%TEMP%, a drive's root) is not checked: it is the
// user's anyway, and only the name the stub makes is its own.
Result FolderHold::Create(const std::string& path, bool forAdministrators) {
    Release();
    const auto create = NtdllCall<NtCreateFileCall>("NtCreateFile");
    const auto toError = NtdllCall<StatusToErrorCall>("RtlNtStatusToDosError");
    if (!create || !toError)  // never on an NT system; no folder rather than a weaker one
        return Result::Failed(path + ": the folder cannot be created", ERROR_PROC_NOT_FOUND,
                              Sys::ErrorText(ERROR_PROC_NOT_FOUND));
    std::wstring name = NtPath(path);
    if (name.empty() || name.size() * sizeof(wchar_t) >= 0xFFFF)
        return Result::Failed(path + ": the folder cannot be created", ERROR_BAD_PATHNAME,
                              Sys::ErrorText(ERROR_BAD_PATHNAME));
    const std::string sddl = PrivateFolderSddl(forAdministrators, forAdministrators ? "" : UserSid());
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return Result::SystemFailed(path, "no access list for the folder");  // never the parent's access instead
    UNICODE_STRING text;
    text.Buffer = &name[0];
    text.Length = USHORT(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, sd);
    IO_STATUS_BLOCK io = {};
    HANDLE h = nullptr;
    // enough to hold it and to ask what it is; reading and writing shared (its
    // files are made and removed through their names), deleting not: while the
    // handle is open the folder cannot be renamed, moved or removed
    const LONG status =
        create(&h, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
               &attributes, &io, nullptr, FILE_ATTRIBUTE_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
               FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    LocalFree(sd);
    if (status < 0) {
        const uint32_t code = toError(status);
        return Result::Failed(path + ": the folder cannot be created", code, Sys::ErrorText(code));
    }
    handle_ = h;
    path_ = path;
    return Result();
}

namespace {
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}
}  // namespace

Result FolderHold::StillNamed() const {
    const auto replaced = [&](const char* how) {
        return Result::Failed(path_ + ": the private folder was replaced after it was made", 0, how);
    };
    if (!handle_) return replaced("it is not held");
    BY_HANDLE_FILE_INFORMATION held = {}, named = {};
    if (!GetFileInformationByHandle(static_cast<HANDLE>(handle_), &held))
        return Result::SystemFailed(path_, "the held folder cannot be read");
    // the name as it is now, its last part not followed when it is a link
    HANDLE h = static_cast<HANDLE>(OpenHandle(path_, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (h == INVALID_HANDLE_VALUE) return replaced("the name leads nowhere");
    const bool read = GetFileInformationByHandle(h, &named);
    CloseHandle(h);
    if (!read) return replaced("what the name leads to cannot be read");
    // (Wine reports a link to a folder as one only when asked by its name)
    const DWORD byName = GetFileAttributesW(Utils::Utf8ToWide(path_).c_str());
    if ((named.dwFileAttributes | (byName == INVALID_FILE_ATTRIBUTES ? 0 : byName)) & FILE_ATTRIBUTE_REPARSE_POINT)
        return replaced("the name is a link");
    if (!(named.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !SameFile(held, named))
        return replaced("the name leads to another folder");
    return Result();
}

void FolderHold::Release() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

ResultOf<std::string> CreateNumberedPrivateFolder(const std::string& base, FolderHold& hold) {
    Result made;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = base + std::to_string(Utils::RandomInRange(10000, 100000));
        made = hold.Create(path);  // a name taken (by anything) is passed over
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
