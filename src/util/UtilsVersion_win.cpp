// Version resources of program files.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "util/Files.h"
#include "util/KDebug.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

#include "util/UtilsSysWin.h"
#include "util/WideText_win.h"

namespace Utils {
namespace {

// An empty name stands for the program's own file.
std::string ResolveFile(const std::string& fileName) { return fileName.empty() ? OwnPath() : fileName; }

// version.dll is not a KnownDLL: imported statically, a copy lying beside the
// program (a Downloads folder) would be loaded before the program's first
// line runs. It is bound from the system folder when first needed instead.
struct VersionApi {
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    SizeFn size = EntryPointAs<SizeFn>("version.dll", "GetFileVersionInfoSizeW");
    InfoFn info = EntryPointAs<InfoFn>("version.dll", "GetFileVersionInfoW");
    QueryFn query = EntryPointAs<QueryFn>("version.dll", "VerQueryValueW");
    bool Usable() const { return size && info && query; }
};

// A function-local static: the three lookups run once, on the first call, and every later call
// gets the same pointers.
const VersionApi& Version() {
    static const VersionApi api;
    return api;
}

// Sub-block paths are given in UTF-8 and turned into UTF-16 for the wide query. When the query
// entry point is missing, the result is FALSE, as for a missing value.
BOOL QueryVersionValue(LPCVOID block, const std::string& sub, LPVOID* value, PUINT len) {
    return Version().query ? Version().query(block, Utf8ToWide(sub).c_str(), value, len) : FALSE;
}

// Reads the whole version resource; empty when the file has none.
bool LoadVersionInfo(const std::string& file, std::vector<char>& data) {
    const VersionApi& api = Version();
    // Any missing entry point fails the whole read, so callers never call through a null pointer.
    if (!api.Usable()) return false;
    DWORD handle = 0;
    const std::wstring wfile = Utf8ToWide(file);
    const DWORD size = api.size(wfile.c_str(), &handle);
    if (size == 0) return false;
    // The buffer is at least 16384 bytes even when the reported size is smaller, and the read is
    // told the buffer's full size.
    data.assign(size < 16384 ? 16384 : size, 0);
    return api.info(wfile.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) != 0;
}

// Width 1 with count 4 keeps the text as read. Wider padding or fewer parts (width 2, or count 3)
// sends it through NormalizeVersion.
bool NeedsNormalising(int width, int count) { return width > 1 || count < 4; }

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &w[0], n);
    return w;
}

std::string OwnPath() {
    wchar_t buf[MAX_PATH * 2] = {};
    // GetModuleFileNameW returns the full buffer size when the path was cut short. That case, like
    // a failure, yields an empty path rather than a truncated one.
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
    return WideToUtf8(buf, n < MAX_PATH * 2 ? n : 0);
}

std::string GetExeVersion(const std::string& fileName, int width, int count) {
    std::vector<char> data;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!LoadVersionInfo(ResolveFile(fileName), data)) {
        LogException("Utils.GetExeVersion()", "", "no version resource");
        return "";
    }
    if (!QueryVersionValue(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
        len < sizeof(VS_FIXEDFILEINFO)) {
        LogException("Utils.GetExeVersion()", "", "no fixed file information");
        return "";
    }
    char text[64];
    wsprintfA(text, "%d.%d.%d.%d", int(HIWORD(fixed->dwFileVersionMS)), int(LOWORD(fixed->dwFileVersionMS)),
              int(HIWORD(fixed->dwFileVersionLS)), int(LOWORD(fixed->dwFileVersionLS)));
    std::string result = text;
    return NeedsNormalising(width, count) ? NormalizeVersion(result, width, count) : result;
}

std::string QueryValue(const std::string& fileName, const std::string& valueName, int width, int count) {
    std::string result;
    std::vector<char> data;
    if (LoadVersionInfo(ResolveFile(fileName), data)) {
        struct Translation { WORD language, codePage; };
        Translation* tr = nullptr;
        UINT len = 0;
        if (QueryVersionValue(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) && tr &&
            len >= sizeof(Translation)) {
            char lang[16];
            // Only the first translation entry is used: language 0x0123 with code page 0x0ABC
            // forms "01230abc".
            wsprintfA(lang, "%04x%04x", unsigned(tr->language), unsigned(tr->codePage));
            const std::string key = std::string("\\StringFileInfo\\") + lang + "\\" + valueName;
            wchar_t* value = nullptr;
            UINT vlen = 0;
            if (QueryVersionValue(data.data(), key, reinterpret_cast<void**>(&value), &vlen) && value && vlen > 0) {
                result = WideToUtf8Z(value, vlen);
                result = ReplaceChar(result, ',', '.');
                if (NeedsNormalising(width, count)) result = NormalizeVersion(result, width, count);
            }
        }
    }
    // The result is logged whether or not a value was found. An empty result means some step
    // failed.
    LogFields("QueryValue", fileName, valueName, result);
    return result;
}

std::string GetProductVersion(const std::string& fileName, int width, int count) {
    return QueryValue(fileName, "ProductVersion", width, count);
}

std::string SystemVersion() {
    const std::string dir = Files::SystemFolder(true);
    // The folder is joined straight to the file name. Width 1 with count 4 keeps the stored text,
    // with its commas already turned into dots.
    return dir.empty() ? "" : GetProductVersion(dir + "kernel32.dll", 1, 4);
}

}  // namespace Utils
