/*
 * Answers two questions about the user's ordinary rights from an elevated process.
 * UnelevatedUserReach reads the process's own token and, when it is fully elevated, takes the
 * linked unelevated token. It then checks the path's owner, group and DACL against that token, one
 * write-like right at a time. ShellUserToken borrows the token of the shell window's process,
 * keeps it only when that process runs as the same user and unelevated, and duplicates it as a
 * primary token for Start. Failures become reason texts rather than exceptions.
 */
#include <windows.h>

#include <vector>

#include "util/WideText_win.h"
#include "util/UserRights_win.h"
#include "util/OwnedHandle_win.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsWin.h"

namespace Files {

namespace {

// The token's user SID, copied; empty when it cannot be read.
std::vector<BYTE> TokenUserSid(HANDLE token) {
    // The first call only reports the needed size in len; if len stays zero the token is
    // unreadable and an empty vector is returned.
    DWORD len = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &len);
    std::vector<BYTE> buf(len ? len : 1);
    if (!len || !GetTokenInformation(token, TokenUser, buf.data(), len, &len)) return {};
    // The SID points into buf, so it is copied out before buf is freed.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    std::vector<BYTE> out(GetLengthSid(sid));
    CopySid(DWORD(out.size()), out.data(), sid);
    return out;
}

bool TokenElevated(HANDLE token) {
    TOKEN_ELEVATION e = {};
    DWORD len = 0;
    // Both the query and the flag must hold; a failed query counts as not elevated.
    return GetTokenInformation(token, TokenElevation, &e, sizeof e, &len) && e.TokenIsElevated;
}

}  // namespace

UserReach UnelevatedUserReach(const std::string& path, bool folder, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = what + " (" + Utils::SystemErrorText() + ")";
        return UserReach::Changes;
    };
    OwnedHandle own;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.Out())) return fail("own token not read");
    TOKEN_LINKED_TOKEN linked = {};
    DWORD len = 0;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    // Only a full elevation type has an unelevated twin; a default or limited token, or no linked
    // token, gives NoSplitToken rather than a failure.
    if (!GetTokenInformation(own.Get(), TokenElevationType, &type, sizeof type, &len) || type != TokenElevationTypeFull ||
        !GetTokenInformation(own.Get(), TokenLinkedToken, &linked, sizeof linked, &len) || !linked.LinkedToken)
        return UserReach::NoSplitToken;
    OwnedHandle user;
    user.Reset(linked.LinkedToken);  // an identification token: enough for AccessCheck

    const SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                      DACL_SECURITY_INFORMATION;
    DWORD need = 0;
    const std::wstring wpath = Utils::Utf8ToWide(path);
    // This sizing call only fills need; a zero need means the descriptor could not be read.
    GetFileSecurityW(wpath.c_str(), info, nullptr, 0, &need);
    if (!need) return fail("no security descriptor for " + path);
    std::vector<BYTE> sd(need);
    if (!GetFileSecurityW(wpath.c_str(), info, sd.data(), need, &need)) return fail("no security descriptor for " + path);

    // AccessCheck uses this mapping to turn generic rights into file-specific ones.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // writing, adding or removing entries, deleting, or giving itself those rights
    DWORD wanted = WRITE_DAC | WRITE_OWNER | DELETE | FILE_WRITE_ATTRIBUTES |
                   (folder ? FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD : FILE_WRITE_DATA | FILE_APPEND_DATA);
    PRIVILEGE_SET privileges = {};
    DWORD privilegesLen = sizeof privileges;
    // each right alone: AccessCheck grants a request only when all of it is allowed
    for (DWORD bit = 1; bit; bit <<= 1) {
        if (!(wanted & bit)) continue;
        DWORD granted = 0;
        BOOL status = FALSE;
        DWORD desired = bit;
        MapGenericMask(&desired, &mapping);
        if (!AccessCheck(sd.data(), user.Get(), desired, &mapping, &privileges, &privilegesLen, &granted, &status))
            return fail("access not checked for " + path);
        if (status) {
            if (why) *why = "the user's unelevated programs may change " + path;
            return UserReach::Changes;
        }
    }
    return UserReach::None;
}

ShellUserToken::ShellUserToken() {
    // No shell window, or no owning process id, means there is no shell token to take.
    const HWND shell = GetShellWindow();
    DWORD pid = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &pid) || !pid) {
        why_ = "no shell window";
        return;
    }
    OwnedHandle process, token, own, primary;
    process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // TOKEN_DUPLICATE on the shell's token is what allows DuplicateTokenEx further down.
    if (!process ||
        !OpenProcessToken(process.Get(), TOKEN_DUPLICATE | TOKEN_QUERY, token.Out()) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.Out())) {
        why_ = "the shell's token not read (" + Utils::SystemErrorText() + ")";
        return;
    }
    const std::vector<BYTE> shellUser = TokenUserSid(token.Get()), ownUser = TokenUserSid(own.Get());
    // The copied SID bytes are compared; an empty shell SID is refused even when the own SID is
    // also empty.
    if (shellUser.empty() || shellUser != ownUser) {
        why_ = "the shell runs as another user";
        return;
    }
    if (TokenElevated(token.Get())) {
        why_ = "the shell runs elevated too";
        return;
    }
    // CreateProcessWithTokenW takes a primary token, so the shell's token is duplicated as one
    // with the rights Start needs.
    if (!DuplicateTokenEx(token.Get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                       TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, primary.Out())) {
        why_ = "the shell's token not duplicated (" + Utils::SystemErrorText() + ")";
        return;
    }
    // token_ takes ownership and the destructor closes it; the other handles close when their
    // OwnedHandle objects leave scope.
    token_ = primary.Release();
}

ShellUserToken::~ShellUserToken() {
    if (token_) CloseHandle(static_cast<HANDLE>(token_));
}

bool ShellUserToken::Start(const std::string& path, const std::string& commandLine, bool visible, std::string& why) {
    if (!token_) {
        // Without a token, Start reports the constructor's reason.
        why = why_;
        return false;
    }
    std::wstring wpath = Utils::Utf8ToWide(path), wline = Utils::Utf8ToWide(commandLine);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(visible ? SW_SHOW : SW_HIDE);
    PROCESS_INFORMATION pi = {};
    // The command line is passed as a writable buffer because CreateProcess-style calls may modify
    // it.
    if (!CreateProcessWithTokenW(static_cast<HANDLE>(token_), 0, wpath.c_str(), &wline[0], 0, nullptr, nullptr, &si,
                                 &pi)) {
        why = "not started with the shell's token (" + Utils::SystemErrorText() + ")";
        return false;
    }
    // Neither handle of the new process is kept, so the program runs on unattended.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace Files
