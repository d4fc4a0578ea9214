/*
 * Downloads over HTTP through WinINet entry points resolved at run time from the system copy of
 * the library. BindInet fills the shared g_inet table, binding each pointer only while it is still
 * null, and ReleaseInet frees the module and resets the table so the next use binds again.
 * HTTP_DownloadFile_Incremental opens a session and a URL, checks the status and length, streams
 * chunks into a temporary file beside the target (or into a string when no target is given), and
 * renames the temporary over the target only when every byte arrived. InetHandle closes the
 * session and request on every return path. PumpMessages and AbortDownloads let the caller stay
 * responsive and cancel between chunks.
 */
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "autoupdate/CommUtils.h"
#include "autoupdate/InetHTTP.h"
#include "autoupdate/TProgBar.h"
#include "stub/BinFile.h"
#include "stub/StubState.h"
#include "util/Files.h"
#include "util/KDebug.h"
#include "util/SystemSource.h"
#include "util/UtilsSysWin.h"
#include "util/UtilsText.h"
#include "util/UtilsWin.h"

namespace InetHTTP {
namespace {

// The entry points, bound by name from the system folder's WinINet on first
// use, so the stub does not load the library at start and never takes a copy
// planted next to it.
struct Inet {
    // Null until BindInet loads it; ReleaseInet frees it and resets every member of the table to
    // null.
    HMODULE module = nullptr;
    decltype(&InternetGetConnectedState) GetConnectedState = nullptr;
    decltype(&InternetCloseHandle) CloseHandle = nullptr;
    decltype(&InternetOpenA) Open = nullptr;
    decltype(&InternetOpenUrlA) OpenUrl = nullptr;
    decltype(&HttpQueryInfoA) QueryInfo = nullptr;
    decltype(&InternetReadFile) ReadFile = nullptr;
    decltype(&InternetSetOptionA) SetOption = nullptr;
    decltype(&InternetGetLastResponseInfoA) LastResponseInfo = nullptr;
} g_inet;

// Looks a name up only while fn is still null, so repeated BindInet calls cost one check per entry
// point; returns whether a pointer is now present.
template <typename Fn>
bool Bind(Fn& fn, const char* name) {
    if (!fn) fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_inet.module, name)));
    return fn != nullptr;
}

// Each Bind runs even after an earlier one failed, because the call stands left of the &&; one
// missing export therefore leaves the others bound. The result is false if any entry point is
// missing, and OpenSession and IsInternetConnected then report failure.
bool BindInet() {
    if (!g_inet.module) g_inet.module = static_cast<HMODULE>(Utils::LoadSystemLibrary("WinINet.dll"));
    if (!g_inet.module) return false;
    bool ok = Bind(g_inet.GetConnectedState, "InternetGetConnectedState");
    ok = Bind(g_inet.CloseHandle, "InternetCloseHandle") && ok;
    ok = Bind(g_inet.Open, "InternetOpenA") && ok;
    ok = Bind(g_inet.OpenUrl, "InternetOpenUrlA") && ok;
    ok = Bind(g_inet.QueryInfo, "HttpQueryInfoA") && ok;
    ok = Bind(g_inet.ReadFile, "InternetReadFile") && ok;
    ok = Bind(g_inet.SetOption, "InternetSetOptionA") && ok;
    ok = Bind(g_inet.LastResponseInfo, "InternetGetLastResponseInfoA") && ok;
    return ok;
}

// An Internet handle closed when it goes out of scope, so no path leaks one.
class InetHandle {
public:
    explicit InetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InetHandle() { Close(); }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;
    // The handle is cleared after closing, so a second Close or the destructor does nothing more;
    // if CloseHandle was never bound the handle is only forgotten.
    void Close() {
        if (h_ && g_inet.CloseHandle) g_inet.CloseHandle(h_);
        h_ = nullptr;
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// Returns null when WinINet cannot be bound; INTERNET_OPEN_TYPE_PRECONFIG takes the proxy settings
// configured on the system.
HINTERNET OpenSession(const char* agent) {
    if (!BindInet()) return nullptr;
    return g_inet.Open(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

// Always from the server, and never into the cache: a setup of hundreds of
// megabytes has no business in the user's browser cache. Certificates are
// checked as Windows checks them; no flag here relaxes that.
constexpr DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;


// HTTP_QUERY_FLAG_NUMBER returns the status as a number; 0 on a failed query, which the 200–299
// checks of the callers treat as a failure.
uint32_t StatusCode(HINTERNET request) {
    DWORD status = 0, len = sizeof status;
    if (!g_inet.QueryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr))
        return 0;
    return status;
}

// The header is read as text rather than as a DWORD number so lengths of 4 GiB and more survive in
// the uint64_t; one byte of buf is held back so the text stays terminated. A missing header, or
// text ParseContentLength rejects, gives kUnknownSize.
uint64_t ContentLength(HINTERNET request) {
    char buf[64] = {};
    DWORD len = sizeof buf - 1;
    uint64_t length = 0;
    if (!g_inet.QueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, buf, &len, nullptr)) return kUnknownSize;
    return ParseContentLength(std::string(buf, len), length) ? length : kUnknownSize;
}

// Converts the UTC Last-Modified header to local time and packs it with the DOS date in the high
// 16 bits and the DOS time in the low 16 bits; e.g. date 0x5A21 and time 0x6000 give 0x5A216000.
// Returns 0 if the header is absent or any conversion fails.
uint32_t LastModifiedDos(HINTERNET request) {
    SYSTEMTIME st = {};
    DWORD len = sizeof st;
    if (!g_inet.QueryInfo(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &len, nullptr))
        return 0;
    FILETIME utc, local;
    WORD date = 0, time = 0;
    if (!SystemTimeToFileTime(&st, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    return uint32_t(date) << 16 | time;
}

// The system's text for a WinINet error (WinINet keeps its own message
// table), else the server's last response text.
std::string ReadErrorDetail(DWORD code) {
    std::string detail;
    char* msg = nullptr;
    // Only codes in WinINet's range are looked up in its module; FORMAT_MESSAGE_ALLOCATE_BUFFER
    // makes FormatMessage allocate msg, hence the LocalFree.
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST && g_inet.module &&
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       g_inet.module, code, 0, reinterpret_cast<char*>(&msg), 0, nullptr) &&
        msg) {
        detail = Utils::Trim(msg);
        LocalFree(msg);
    }
    // The lookups run in order until one gives text: the system message table, then the server's
    // last response text, then the bare number; a zero code skips both number-based steps.
    if (detail.empty() && code != 0) detail = Utils::SysErrorMessage(code);
    if (detail.empty() && g_inet.LastResponseInfo) {
        char buf[1024] = {};
        DWORD err = 0, len = sizeof buf;
        // strnlen bounds the length to the buffer in case the text fills it with no terminator.
        if (g_inet.LastResponseInfo(&err, buf, &len)) detail = Utils::Trim(std::string(buf, strnlen(buf, sizeof buf)));
    }
    if (detail.empty() && code != 0) detail = "error " + std::to_string(code);
    return detail;
}

// Removes leftovers of earlier downloads of the target: exactly target + "."
// + digits, nothing else of the folder.
void RemoveStaleTemporaries(const std::string& target) {
    // The pattern target.* can match more than the temporaries, so IsStaleTemporary chooses among
    // the results by name; cFileName holds only the bare name, so the folder part is put in front
    // to delete it.
    const std::string folder = Files::FolderPart(target), name = Files::FileNamePart(target);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((target + ".*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (IsStaleTemporary(fd.cFileName, name)) DeleteFileA((folder + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

// The process id in front lets log lines of several stub processes be told apart.
void Log(const std::string& error) {
    dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " + error);
}

}  // namespace

// The cancel flag lives in the shared stub state; DownloadFileAU clears it before a web download,
// and the read loop checks it after each chunk.
bool& AbortDownloads() { return Stub().abortDownloads; }

// Yields to the message loop at most once per 10 ms, so a fast read loop does not spend its time
// pumping; last is a function-local static shared by every caller in the process.
void PumpMessages() {
    static ULONGLONG last = 0;
    const ULONGLONG now = GetTickCount64();
    if (now - last < 10) return;
    last = now;
    Utils::YieldX(0);
}

// Also false when WinINet cannot be bound; error stays empty when the failure leaves no error
// code.
bool IsInternetConnected(std::string& error) {
    error.clear();
    DWORD flags = 0;
    if (BindInet() && g_inet.GetConnectedState(&flags, 0)) return true;
    const DWORD code = GetLastError();
    if (code != 0) error = Utils::SysErrorMessage(code);
    return false;
}

// Opens the URL and reads only its headers, never the body; returns the numeric Content-Length, or
// -1 when the address is refused, no session or request opens, the status is outside 2xx, or the
// header is missing.
int32_t HTTP_GetFileSize(const std::string& url) {
    std::string address;
    if (!DownloadAddress(url, address)) return -1;
    InetHandle session(OpenSession(kAgentProbe));
    if (!session) return -1;
    // DWORD(-1) becomes -1 after the int32_t cast, the failure result.
    DWORD size = DWORD(-1);
    InetHandle request(g_inet.OpenUrl(session.get(), address.c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0));
    if (request) {
        const uint32_t status = StatusCode(request.get());
        DWORD len = sizeof size;
        if (status < 200 || status > 299 ||
            !g_inet.QueryInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &size, &len, nullptr))
            size = DWORD(-1);
        dbg::WriteLn("HTTP_GetFileSize=" + std::to_string(int32_t(size)) + "  " + url);
    }
    return int32_t(size);
}

void HTTP_DownloadFile_Incremental(uintptr_t window, const std::string& url, const std::string& target,
                                   std::string& error, TProgBar* progress, std::string* content) {
    // started is used only for the elapsed time in the success log line.
    const int64_t started = Utils::SteadyMs();
    const std::string display = DisplayName(url);
    error.clear();
    if (content) content->clear();
    std::string address;
    if (!DownloadAddress(url, address)) {
        error = ErrCannotOpen(url);
        Log(error);
        return;
    }
    // An old target must never stand in for the file this download was to make.
    if (!target.empty()) {
        // The read-only attribute is cleared first so DeleteFile can remove the file.
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(target.c_str());
    }
    InetHandle session(OpenSession(kAgentDownload));
    if (!session) {
        error = ErrNoInternetHandle();
        Log(error);
        return;
    }
    // Each option is set to kTimeoutMs on the session, and the request opened from it inherits
    // them; a failing SetOption is ignored and leaves that timeout at the system default.
    const DWORD timeouts[] = {INTERNET_OPTION_CONNECT_TIMEOUT,      INTERNET_OPTION_RECEIVE_TIMEOUT,
                              INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                              INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                              INTERNET_OPTION_DATA_SEND_TIMEOUT};
    for (DWORD option : timeouts) {
        DWORD ms = kTimeoutMs;
        g_inet.SetOption(session.get(), option, &ms, sizeof ms);
    }
    // kDownloadFlags forces a fresh fetch that the cache never keeps.
    InetHandle request(g_inet.OpenUrl(session.get(), address.c_str(), nullptr, 0, kDownloadFlags, 0));
    if (!request) {
        // GetLastError is read at once, before the calls inside ReadErrorDetail can overwrite it;
        // the detail goes only to the debug log, while error holds the plain message.
        const DWORD code = GetLastError();
        error = ErrCannotOpen(url);
        const std::string detail = ReadErrorDetail(code);
        dbg::WriteLn("InternetOpenUrl failed: " + std::to_string(code) + " " + detail);
        Log(error);
        return;
    }
    const uint32_t status = StatusCode(request.get());
    // Also catches status 0, which StatusCode returns when it cannot read one.
    if (status < 200 || status > 299) {
        error = StatusError(url, status);
        Log(error);
        return;
    }
    const uint64_t size = ContentLength(request.get());
    const uint32_t modified = LastModifiedDos(request.get());
    // A declared length of zero is reported as not found; an unknown length goes on.
    if (size == 0) {
        error = ErrNotFound(url);
        Log(error);
        return;
    }
    // Window values of 10 and below are taken as no window; the window is shown only when a length
    // is known.
    if (window > 10 && size != kUnknownSize) ::ShowWindow(HWND(window), SW_SHOW);

    std::string temp;
    BinFile out;
    if (!target.empty()) {
        // The temporary name carries the size and the modification stamp; leftovers of earlier
        // runs are removed before it is created, and bytes go only there until the final rename.
        temp = TemporaryName(target, size, modified);
        RemoveStaleTemporaries(target);
        if (!out.Create(temp)) {
            error = ErrWrite(display, Utils::SystemErrorText());
            Log(error);
            return;
        }
    }
    // readSize is the length of each read; it sizes the buffer and, through StepCount, the number
    // of progress steps, with an unknown length passed as 0.
    const uint32_t readSize = ReadSize(size);
    if (progress) progress->Start(1, StepCount(size == kUnknownSize ? 0 : size, readSize));
    TBytesRate rate(size != kUnknownSize && size > 102400, size != kUnknownSize && size > 10485760);
    if (progress) progress->Caption(display);

    std::vector<char> buffer(readSize);
    uint64_t received = 0;
    // total is -1 for an unknown length, so the rate text has no total to measure against.
    const int64_t total = size == kUnknownSize ? -1 : int64_t(size);
    // Each pass pumps messages, reads one chunk, stores it, steps the progress bar and then checks
    // for an abort, so the chunk in hand is always stored first; a read of 0 bytes ends the body.
    for (;;) {
        PumpMessages();
        DWORD got = 0;
        if (!g_inet.ReadFile(request.get(), buffer.data(), readSize, &got)) {
            error = ErrRead(display, ReadErrorDetail(GetLastError()));
            break;
        }
        // With no target the bytes go to content if it was given; with neither they are only
        // counted.
        if (got > 0) {
            if (!target.empty()) {
                if (!out.Write(buffer.data(), got)) {
                    error = ErrWrite(display, Utils::SystemErrorText());
                    break;
                }
            } else if (content) {
                content->append(buffer.data(), got);
            }
            received += got;
        }
        // ProgressText runs even for the final empty read, but the bar steps only when bytes came.
        const std::string text = rate.ProgressText(total, int64_t(received), got);
        if (got > 0 && progress) progress->Step(text);
        if (got == 0 || AbortDownloads()) break;
    }
    // An abort replaces any read or write error text set earlier.
    if (AbortDownloads()) error = kErrAborted;
    // A file target needs a known length to be verified, so an unknown length fails it, while
    // content downloads accept one. With a length, e.g. 1000 expected and 900 received, ErrShort
    // reports the gap.
    if (error.empty()) {
        if (size == kUnknownSize && !target.empty()) error = ErrNoLength(display);
        else if (size != kUnknownSize && received != size) error = ErrShort(display, received, size);
    }
    // The temporary is flushed and closed before MoveFileEx so all bytes are written and no open
    // handle blocks the rename. On any error the temporary is deleted, leaving no temporary and no
    // new target.
    if (!target.empty()) {
        if (!out.Flush() && error.empty()) error = ErrWrite(display, Utils::SystemErrorText());
        out.Close();
        if (error.empty() && !MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            error = ErrWrite(display, Utils::SystemErrorText());
        if (!error.empty()) DeleteFileA(temp.c_str());
    }
    // Partial content is discarded on failure, so callers get either the whole body or nothing.
    if (!error.empty() && content) content->clear();
    // Handles are closed before the final log line; the destructors would otherwise do it at
    // return.
    request.Close();
    session.Close();
    if (!error.empty()) Log(error);
    else
        dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " +
                     std::to_string(received) + " bytes in " + std::to_string(Utils::SteadyMs() - started) +
                     " ms");
}

// After this every pointer is null again, so the next call into WinINet loads and binds the
// library afresh.
void ReleaseInet() {
    if (g_inet.module) FreeLibrary(g_inet.module);
    g_inet = Inet();
}

}  // namespace InetHTTP
