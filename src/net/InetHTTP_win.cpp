#include <windows.h>
#include <wininet.h>

#include <vector>

#include "net/TransferRate.h"
#include "net/InetHTTP.h"
#include "net/DownloadProgress.h"
#include "util/BinFile.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/PrivateFiles_win.h"
#include "util/KDebug.h"
#include "util/OwnedHandle_win.h"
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
    HMODULE module = nullptr;
    decltype(&InternetGetConnectedState) GetConnectedState = nullptr;
    decltype(&InternetCloseHandle) CloseHandle = nullptr;
    decltype(&InternetOpenA) Open = nullptr;
    decltype(&InternetOpenUrlA) OpenUrl = nullptr;
    decltype(&HttpQueryInfoA) QueryInfo = nullptr;
    decltype(&InternetReadFile) ReadFile = nullptr;
    decltype(&InternetQueryDataAvailable) QueryDataAvailable = nullptr;
    decltype(&InternetSetOptionA) SetOption = nullptr;
    decltype(&InternetGetLastResponseInfoA) LastResponseInfo = nullptr;
    decltype(&HttpSendRequestA) SendRequest = nullptr;
    decltype(&InternetErrorDlg) ErrorDlg = nullptr;
    decltype(&InternetCrackUrlA) CrackUrl = nullptr;
    decltype(&InternetConnectA) Connect = nullptr;
    decltype(&HttpOpenRequestA) OpenRequest = nullptr;
} g_inet;

// Set by every download (downloads run on the window's thread, one at a time).
Reply g_lastReply;

template <typename Fn>
bool Bind(Fn& fn, const char* name) {
    if (!fn) fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_inet.module, name)));
    return fn != nullptr;
}

bool BindInet() {
    if (!g_inet.module) g_inet.module = static_cast<HMODULE>(Utils::LoadSystemLibrary("WinINet.dll"));
    if (!g_inet.module) return false;
    bool ok = Bind(g_inet.GetConnectedState, "InternetGetConnectedState");
    ok = Bind(g_inet.CloseHandle, "InternetCloseHandle") && ok;
    InternetHandleCloser::close = g_inet.CloseHandle;
    ok = Bind(g_inet.Open, "InternetOpenA") && ok;
    ok = Bind(g_inet.OpenUrl, "InternetOpenUrlA") && ok;
    ok = Bind(g_inet.QueryInfo, "HttpQueryInfoA") && ok;
    ok = Bind(g_inet.ReadFile, "InternetReadFile") && ok;
    ok = Bind(g_inet.QueryDataAvailable, "InternetQueryDataAvailable") && ok;
    ok = Bind(g_inet.SetOption, "InternetSetOptionA") && ok;
    ok = Bind(g_inet.LastResponseInfo, "InternetGetLastResponseInfoA") && ok;
    ok = Bind(g_inet.SendRequest, "HttpSendRequestA") && ok;
    ok = Bind(g_inet.ErrorDlg, "InternetErrorDlg") && ok;
    ok = Bind(g_inet.CrackUrl, "InternetCrackUrlA") && ok;
    ok = Bind(g_inet.Connect, "InternetConnectA") && ok;
    ok = Bind(g_inet.OpenRequest, "HttpOpenRequestA") && ok;
    return ok;
}

// Always from the server, and never into the cache: a setup of hundreds of
// megabytes has no business in the user's browser cache. Certificates are
// checked as Windows checks them; no flag here relaxes that.
constexpr DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
constexpr DWORD kProbeFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
// The size query: the default stall time, and no longer than this in all.
constexpr uint32_t kSizeQueryMs = 60000;
constexpr const char* kFirstByteOnly = "Range: bytes=0-0\r\n";
// WinINet's own time-outs end a worker whose handles could not be closed in
// time; they lie behind the stall time so the stall is what a caller sees.
constexpr uint32_t kLibraryTimeoutSlackMs = 10000;
constexpr uint32_t kLibraryTimeoutMs = 180000;  // with no stall time
// What the worker hands over at a time: at most this much, or what came
// within this time.
constexpr DWORD kPieceBytes = 1024 * 1024;
constexpr ULONGLONG kPieceMs = 100;
constexpr DWORD kFastRead = 64 * 1024;

uint32_t StatusCode(HINTERNET request) {
    DWORD status = 0, len = sizeof status;
    if (!g_inet.QueryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr))
        return 0;
    return status;
}

uint64_t ContentLength(HINTERNET request) {
    char buf[64] = {};
    DWORD len = sizeof buf - 1;
    uint64_t length = 0;
    if (!g_inet.QueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, buf, &len, nullptr)) return kUnknownSize;
    return ParseContentLength(std::string(buf, len), length) ? length : kUnknownSize;
}

// A header of the reply as text (at most 255 bytes); empty when there is none.
std::string HeaderText(HINTERNET request, DWORD which) {
    char buf[256] = {};
    DWORD len = sizeof buf - 1;
    if (!g_inet.QueryInfo(request, which, buf, &len, nullptr)) return "";
    return std::string(buf, len < sizeof buf ? len : sizeof buf - 1);
}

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
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST && g_inet.module &&
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       g_inet.module, code, 0, reinterpret_cast<char*>(&msg), 0, nullptr) &&
        msg) {
        detail = Utils::Trim(msg);
        LocalFree(msg);
    }
    if (detail.empty() && code != 0) detail = Utils::SysErrorMessage(code);
    if (detail.empty() && g_inet.LastResponseInfo) {
        char buf[1024] = {};
        DWORD err = 0, len = sizeof buf;
        if (g_inet.LastResponseInfo(&err, buf, &len)) detail = Utils::Trim(std::string(buf, strnlen(buf, sizeof buf)));
    }
    if (detail.empty() && code != 0) detail = "error " + std::to_string(code);
    return detail;
}

// Removes leftovers of earlier downloads of the target: exactly target + "."
// + digits, nothing else of the folder.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = Files::FolderPart(target), name = Files::FileNamePart(target);
    for (const std::string& found : Files::MatchingFiles(target + ".*"))
        if (IsStaleTemporary(found, name)) Files::RemoveFile(folder + found);
}

void Log(const Result& error) {
    dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " DownloadFile: " + error.Text());
}

// A failure the download's own checks found (no system call behind it).
Result Refused(std::string text) { return Result::Failed(std::move(text)); }

// Workers still running; while there are any, the library stays loaded.
volatile LONG g_liveWorkers = 0;

// One transfer, shared by the calling thread and its worker; whichever lets
// go last frees it. The two take turns: the worker opens the URL and reads
// the head, or reads one piece, then signals `ready` and waits for `go`; the
// caller looks at what it got meanwhile. Only the Internet handles and the
// cancel flag are touched by both at once, under the lock.
struct Shared {
    // set before the worker starts
    std::string address;
    std::string headers;  // request headers of the caller's, "Name: value\r\n" each
    const char* agent = "";
    DWORD flags = 0;
    uint32_t libraryTimeoutMs = kLibraryTimeoutMs;
    // the head, when phase is Head
    enum Phase { Opening, Head, Data, Done } phase = Opening;
    bool noSession = false, noRequest = false;
    uint32_t status = 0, modified = 0;
    uint64_t length = kUnknownSize;
    std::string retryAfter;  // the reply's Retry-After, if any
    std::string etag, lastModified;  // its validators, as sent
    std::string contentRange;         // of a 206 reply
    std::string statusText, proxyChallenge;  // a 407's words and its Proxy-Authenticate
    bool resend = false;  // the caller's answer to the head: send the request again (credentials given)
    // a piece, when phase is Data; at Done a read error if any
    std::vector<char> buffer;
    DWORD got = 0;
    bool readFailed = false;
    DWORD errorCode = 0;
    std::string errorDetail;
    // the caller's answer to the head: how many bytes the worker may read
    uint64_t allowance = 0;

    CRITICAL_SECTION lock;
    OwnedInternet session, connection, request;
    bool cancelled = false;
    bool headOnly = false;  // a HEAD request instead of a GET (set before the worker starts)
    OwnedHandle ready{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    OwnedHandle go{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    volatile LONG refs = 1;

    Shared() { InitializeCriticalSection(&lock); }
    ~Shared() { DeleteCriticalSection(&lock); }
    void Release() {
        if (InterlockedDecrement(&refs) == 0) delete this;
    }
    // Keeps a handle the worker opened so the caller can close it; false (and
    // the handle closed at once) when the transfer was cancelled meanwhile.
    bool Keep(HINTERNET h, OwnedInternet Shared::*slot) {
        OwnedInternet owned(h);
        EnterCriticalSection(&lock);
        const bool keep = !cancelled;
        if (keep) this->*slot = std::move(owned);
        LeaveCriticalSection(&lock);
        return keep;
    }
    // Closing the handles is also how a blocked WinINet call is cancelled.
    void CloseHandles(bool cancel) {
        EnterCriticalSection(&lock);
        if (cancel) cancelled = true;
        // closed once the lock is left, the request first, the session last
        OwnedInternet s = std::move(session), c = std::move(connection), r = std::move(request);
        LeaveCriticalSection(&lock);
    }
    bool Cancelled() {
        EnterCriticalSection(&lock);
        const bool c = cancelled;
        LeaveCriticalSection(&lock);
        return c;
    }
    // The worker's turn ends: the caller looks at this phase. False when the
    // caller cancelled the transfer.
    bool HandOver(Phase p) {
        phase = p;
        SetEvent(ready.Get());
        WaitForSingleObject(go.Get(), INFINITE);
        return !Cancelled();
    }
};

void SetTimeouts(HINTERNET session, uint32_t ms) {
    // the order WinINet has always been given them in
    const DWORD options[] = {INTERNET_OPTION_CONNECT_TIMEOUT,      INTERNET_OPTION_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_DATA_SEND_TIMEOUT};
    for (DWORD option : options) {
        DWORD value = ms;
        g_inet.SetOption(session, option, &value, sizeof value);
    }
}

// A HEAD request for the address, sent: the request handle, or nullptr with
// the error left for the caller (GetLastError).
HINTERNET OpenHead(Shared& t, HINTERNET session) {
    char host[256] = {}, path[2048] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    if (!g_inet.CrackUrl(t.address.c_str(), 0, 0, &parts)) return nullptr;
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    HINTERNET connection =
        g_inet.Connect(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection || !t.Keep(connection, &Shared::connection)) return nullptr;
    HINTERNET request = g_inet.OpenRequest(connection, "HEAD", path[0] ? path : "/", nullptr, nullptr, nullptr,
                                           t.flags | (secure ? INTERNET_FLAG_SECURE : 0), 0);
    if (!request) return nullptr;
    OwnedInternet sent(request);
    if (!g_inet.SendRequest(request, nullptr, 0, nullptr, 0)) {
        const DWORD code = GetLastError();
        sent.Reset();
        SetLastError(code);
        return nullptr;
    }
    return sent.Release();
}

// The worker: every blocking WinINet call of a transfer, and nothing else.
void WorkerSteps(Shared& t) {
    HINTERNET session = g_inet.Open(t.agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) {
        t.noSession = true;
        return;
    }
    if (!t.Keep(session, &Shared::session)) return;
    SetTimeouts(session, t.libraryTimeoutMs);
    HINTERNET request = t.headOnly ? OpenHead(t, session)
                                   : g_inet.OpenUrl(session, t.address.c_str(),
                                                    t.headers.empty() ? nullptr : t.headers.c_str(),
                                                    t.headers.empty() ? 0 : DWORD(-1), t.flags, 0);
    if (!request && t.Cancelled()) return;
    if (!request) {
        t.noRequest = true;
        t.errorCode = GetLastError();
        t.errorDetail = ReadErrorDetail(t.errorCode);
        return;
    }
    if (!t.Keep(request, &Shared::request)) return;
    for (;;) {
        t.status = StatusCode(request);
        t.length = ContentLength(request);
        t.modified = LastModifiedDos(request);
        t.retryAfter = HeaderText(request, HTTP_QUERY_RETRY_AFTER);
        t.etag = HeaderText(request, HTTP_QUERY_ETAG);
        t.contentRange = HeaderText(request, HTTP_QUERY_CONTENT_RANGE);
        t.lastModified = HeaderText(request, HTTP_QUERY_LAST_MODIFIED);
        t.statusText = HeaderText(request, HTTP_QUERY_STATUS_TEXT);
        t.proxyChallenge = HeaderText(request, HTTP_QUERY_PROXY_AUTHENTICATE);
        if (!t.HandOver(Shared::Head)) return;
        if (!t.resend) break;
        // the user gave credentials for the proxy: the rest of its answer is
        // read and the request goes again, with them
        t.resend = false;
        char drain[4096];
        DWORD got = 0;
        for (int i = 0; i < 64 && g_inet.ReadFile(request, drain, sizeof drain, &got) && got > 0; ++i) {
        }
        if (!g_inet.SendRequest(request, nullptr, 0, nullptr, 0)) {
            t.noRequest = true;
            t.errorCode = GetLastError();
            t.errorDetail = ReadErrorDetail(t.errorCode);
            return;
        }
    }
    // Pieces of up to kPieceBytes are handed over, or what has come within
    // kPieceMs: few turns on a fast link, steady progress on a slow one.
    // While the link is slow only what has arrived is read, so a read never
    // waits for more than the server sends; once a whole piece comes within
    // kPieceMs, reads of kFastRead are made without asking first (asking
    // costs as much as reading), until one of them takes longer than kPieceMs.
    const DWORD pieceBytes = t.allowance < kPieceBytes ? DWORD(t.allowance) : kPieceBytes;
    t.buffer.resize(pieceBytes);
    uint64_t read = 0;
    bool end = false, fast = false;
    while (!end && read < t.allowance) {
        const ULONGLONG since = GetTickCount64();
        DWORD filled = 0;
        while (filled < pieceBytes && read + filled < t.allowance) {
            uint64_t want = pieceBytes - filled;
            if (want > t.allowance - read - filled) want = t.allowance - read - filled;
            DWORD available = 0, got = 0;
            const ULONGLONG before = GetTickCount64();
            if (fast) {
                if (want > kFastRead) want = kFastRead;
            } else if (!g_inet.QueryDataAvailable(request, &available, 0, 0)) {
                t.readFailed = true;
            } else if (available == 0) {
                end = true;  // the end of the data
                break;
            } else if (want > available) {
                want = available;
            }
            if (!t.readFailed && !g_inet.ReadFile(request, t.buffer.data() + filled, DWORD(want), &got))
                t.readFailed = true;
            if (t.readFailed) {
                t.errorCode = GetLastError();
                t.errorDetail = ReadErrorDetail(t.errorCode);  // the last response is the worker's own
                return;
            }
            if (got == 0) {
                end = true;
                break;
            }
            filled += got;
            const ULONGLONG now = GetTickCount64();
            if (fast && now - before > kPieceMs) fast = false;
            if (now - since >= kPieceMs) break;
        }
        if (filled == pieceBytes && GetTickCount64() - since < kPieceMs) fast = true;
        if (filled == 0) break;
        t.got = filled;
        read += filled;
        if (!t.HandOver(Shared::Data)) return;
    }
}

DWORD WINAPI WorkerMain(void* arg) {
    Shared* t = static_cast<Shared*>(arg);
    WorkerSteps(*t);
    t->CloseHandles(false);
    t->phase = Shared::Done;
    t->Release();
    InterlockedDecrement(&g_liveWorkers);
    return 0;
}

// The calling thread's side of a transfer: starts the worker, waits for its
// turns while serving the message queue and watching the clock, and ends it.
class Transfer {
public:
    enum Event { Ready, Ended, Aborted, Quit, Stalled, Overdue };

    Transfer() = default;
    ~Transfer() { Stop(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The entry points are bound here, before the worker starts.
    bool Start(const std::string& address, const char* agent, DWORD flags, uint32_t stallMs,
               const std::string& headers = "", bool headOnly = false) {
        if (!BindInet()) return false;
        t_ = new Shared;
        if (!t_->ready.Get() || !t_->go.Get()) return Fail();
        t_->address = address;
        t_->headOnly = headOnly;
        t_->headers = headers;
        t_->agent = agent;
        t_->flags = flags;
        t_->libraryTimeoutMs = stallMs == 0 ? kLibraryTimeoutMs : stallMs + kLibraryTimeoutSlackMs;
        t_->refs = 2;
        InterlockedIncrement(&g_liveWorkers);
        thread_.Reset(CreateThread(nullptr, 0, WorkerMain, t_, 0, nullptr));
        if (!thread_.Get()) {
            InterlockedDecrement(&g_liveWorkers);
            t_->refs = 1;
            return Fail();
        }
        return true;
    }

    Shared& shared() { return *t_; }

    // Waits for the worker's next turn or its end. Serves the message queue
    // meanwhile; the abort flag, a WM_QUIT and the clock end the wait.
    Event Next(TransferClock& clock, uint64_t received) {
        for (;;) {
            if (AbortDownloads()) return Aborted;
            const int64_t now = Utils::SteadyMs();
            switch (clock.Check(now, received)) {
                case TransferClock::Stalled: return Stalled;
                case TransferClock::Overdue: return Overdue;
                case TransferClock::Going: break;
            }
            const HANDLE waits[2] = {thread_.Get(), t_->ready.Get()};
            const DWORD r = MsgWaitForMultipleObjects(2, waits, FALSE, clock.NextCheckIn(now), QS_ALLINPUT);
            if (r == WAIT_OBJECT_0 + 1) return Ready;
            if (r == WAIT_OBJECT_0) return Ended;
            if (r == WAIT_OBJECT_0 + 2) {
                if (Utils::YieldX(0)) {
                    quitSeen_ = true;
                    return Quit;
                }
            } else if (r == WAIT_FAILED) {
                return Ended;
            }
        }
    }

    // The caller's turn ends: the worker may read allowance more bytes in all
    // (set once, after the head) and goes on.
    void Go(uint64_t allowance) {
        t_->allowance = allowance;
        SetEvent(t_->go.Get());
    }
    void Go() { SetEvent(t_->go.Get()); }

    // After a 407 head: the system's dialog asks the user at owner for the
    // proxy's credentials; true when they were given and the request went
    // again (its head is in then).
    bool AskProxyCredentials(HWND owner, TransferClock& clock) {
        EnterCriticalSection(&t_->lock);
        HINTERNET request = t_->request.Get();
        LeaveCriticalSection(&t_->lock);
        if (!request) return false;
        // the user's time in the dialog is no stall of the transfer
        const int64_t asked = Utils::SteadyMs();
        const DWORD answer = g_inet.ErrorDlg(owner, request, ERROR_INTERNET_INCORRECT_PASSWORD,
                                             FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA |
                                                 FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS,
                                             nullptr);
        clock.Resume(asked, Utils::SteadyMs());
        if (answer != ERROR_INTERNET_FORCE_RETRY) return false;
        t_->resend = true;
        Go();
        return Next(clock, 0) == Ready;
    }

    // Lets the worker end after the head: it reads nothing.
    void Finish() {
        if (!t_) return;
        Go(0);
        WaitForEnd();
    }

    // Cancels the transfer: its handles are closed (a blocked call returns)
    // and the worker is given kWorkerEndMs to end. One that has not ended by
    // then finishes on its own; nothing of the caller's is touched by it.
    void Stop() {
        if (!t_) return;
        t_->CloseHandles(true);
        SetEvent(t_->go.Get());
        WaitForEnd();
    }

private:
    bool Fail() {
        t_->Release();
        t_ = nullptr;
        return false;
    }

    void WaitForEnd() {
        const int64_t until = Utils::SteadyMs() + kWorkerEndMs;
        for (;;) {
            const int64_t left = until - Utils::SteadyMs();
            if (left <= 0) break;
            const HANDLE thread = thread_.Get();
            // After a WM_QUIT the queue is not served again: the quit is
            // pending for the message loop and would wake every wait at once.
            const DWORD r = quitSeen_ ? WaitForSingleObject(thread, DWORD(left))
                                      : MsgWaitForMultipleObjects(1, &thread, FALSE, DWORD(left), QS_ALLINPUT);
            if (r == WAIT_OBJECT_0 + 1) {
                if (Utils::YieldX(0)) quitSeen_ = true;
                continue;
            }
            break;
        }
        if (WaitForSingleObject(thread_.Get(), 0) != WAIT_OBJECT_0)
            dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP: a transfer's worker did not end in time");
        thread_.Reset();
        t_->Release();
        t_ = nullptr;
    }

    Shared* t_ = nullptr;
    OwnedHandle thread_;
    bool quitSeen_ = false;
};

// The failure of a wait that did not end in the worker's turn.
Result WaitError(Transfer::Event e, const std::string& display, const Limits& limits) {
    switch (e) {
        case Transfer::Stalled: return Refused(ErrStalled(display, limits.stallMs));
        case Transfer::Overdue: return Refused(ErrOverdue(display, limits.overallMs));
        default: return Refused(kErrAborted);  // the abort flag or the program quitting
    }
}

}  // namespace

// The flag belongs to the downloads: the window sets it on a close request or
// a stop, a caller clears it before it starts a download.
bool& AbortDownloads() {
    static bool abort = false;
    return abort;
}

void PumpMessages() {
    static ULONGLONG last = 0;
    const ULONGLONG now = GetTickCount64();
    if (now - last < 10) return;
    last = now;
    Utils::YieldX(0);
}

Result InternetConnected() {
    DWORD flags = 0;
    if (BindInet() && g_inet.GetConnectedState(&flags, 0)) return Result();
    return Result::SystemFailed("no Internet connection");
}

namespace {

// One size request: a HEAD (the reply's Content-Length), or a GET of the
// first byte (the whole size a 206's Content-Range names; a server that
// ignores ranges sends its length with the whole file, of which nothing more
// is read). -1 when the reply tells no size.
int64_t AskSize(const std::string& address, const std::string& url, bool head) {
    Limits limits;
    limits.overallMs = kSizeQueryMs;
    TransferClock clock(limits, Utils::SteadyMs());
    Transfer transfer;
    if (!transfer.Start(address, kAgentProbe, kProbeFlags, limits.stallMs, head ? "" : kFirstByteOnly, head))
        return -1;
    const Transfer::Event e = transfer.Next(clock, 0);
    if (e != Transfer::Ready) {
        dbg::WriteLn("QueryFileSize: " + (e == Transfer::Ended ? std::string(head ? "HEAD" : "GET") + " failed"
                                                               : WaitError(e, url, limits).Text()));
        return -1;  // the worker ended without a head, or the wait was cut short
    }
    const Shared& t = transfer.shared();
    int64_t size = -1;
    if (!head && t.status == 206) size = ContentRangeTotal(t.contentRange);
    else if (t.status >= 200 && t.status <= 299 && t.length != kUnknownSize && t.length <= uint64_t(INT64_MAX))
        size = int64_t(t.length);
    transfer.Finish();
    dbg::WriteLn(std::string("QueryFileSize (") + (head ? "HEAD" : "GET of one byte") + ", " +
                 std::to_string(t.status) + ")=" + std::to_string(size) + "  " + url);
    return size;
}

}  // namespace

int64_t QueryFileSize(const std::string& url) {
    std::string address;
    if (!DownloadAddress(url, address)) return -1;
    // HEAD first; a server that refuses it or tells no length is asked for one byte
    const int64_t size = AskSize(address, url, true);
    return size >= 0 || AbortDownloads() ? size : AskSize(address, url, false);
}

namespace {

// The bytes of a download into a file, kept across its tries and, with a
// partial path, across runs: where they lie, how many belong to the file,
// and what the file is at the server (its whole size and validator).
struct Partial {
    std::string target;
    std::string path;        // empty until the first reply: a temporary next to the target
    std::string recordPath;  // beside a partial kept between runs; empty otherwise
    BinFile file;
    uint64_t have = 0;
    uint64_t total = 0;
    std::string validator;
    uint64_t most = 0;           // the most bytes of the file there have been in this run
    bool rangesIgnored = false;  // the server answered a range with the whole file, same validator

    bool CanContinue() const { return have > 0 && have < total && !validator.empty() && !rangesIgnored; }
    // The bytes on disk are of no use: the next try starts from byte 0.
    void Drop() {
        file.Close();
        have = 0;
        if (!path.empty()) Files::RemoveFile(path);
        if (!recordPath.empty()) Files::RemoveFile(recordPath);
    }
    void Remember(const std::string& url) {
        if (recordPath.empty()) return;
        if (validator.empty()) Files::RemoveFile(recordPath);  // nothing to continue it by
        else if (const Result kept = Files::ReplaceFileData(recordPath, PartialRecord(url, total, validator)); !kept)
            dbg::WriteLn("HTTP: the bytes cannot be taken up in a later run: " + kept.Text());
    }
};

// Takes up a partial download an earlier run left, when its record names this
// address and size; else throws it away.
void LoadPartial(Partial& p, const std::string& url, const Limits& limits) {
    p.path = limits.partialPath;
    p.recordPath = limits.partialPath + ".record";
    std::string text, recUrl, validator;
    uint64_t total = 0;
    const int64_t size = BinFile::SizeOf(p.path);
    const bool usable = size > 0 && Files::ReadBounded(p.recordPath, 4096, text) &&
                        ParsePartialRecord(text, recUrl, total, validator) && recUrl == url &&
                        uint64_t(size) < total &&
                        (limits.expectedSize == kUnknownSize || limits.expectedSize == total) &&
                        (limits.maxBytes == 0 || total <= limits.maxBytes);
    if (!usable) {
        p.Drop();
        return;
    }
    p.have = p.most = uint64_t(size);
    p.total = total;
    p.validator = validator;
    dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP: " + std::to_string(p.have) + " of " +
                 std::to_string(total) + " bytes of " + url + " are on disk from an earlier run");
}

// What one try of a download did.
struct TryResult {
    Result outcome;
    bool transferFailure = false;  // a cut, a stall, a read error, no connection, a 5xx
    bool headSeen = false;         // the reply's head was taken and its bytes asked for
};

// The try failed a check of its own (no system call behind it).
void Refuse(TryResult& r, std::string text) { r.outcome = Result::Failed(std::move(text)); }

// No reply (status 0: the connection closed before one came), or a server
// that has trouble now.
bool ServerTrouble(uint32_t status) { return status == 0 || status >= 500 || status == 408 || status == 429; }

// What the caller's thread does with one try once the head is in: the checks
// of the head, the file or text the bytes go to, the pieces and progress.
void Receive(uintptr_t window, const std::string& url, const std::string& display, const Limits& limits,
             Transfer& transfer, TransferClock& clock, DownloadProgress* progress, Partial* p, bool ranged,
             std::string* content, TryResult& r) {
    Shared& t = transfer.shared();
    uint64_t whole = t.length, offset = 0;
    if (ranged) {
        switch (JudgeRangeReply(t.status, t.contentRange, p->have, p->total)) {
            case RangeReply::Append:
                offset = p->have;
                whole = p->total;
                if (t.length != kUnknownSize && t.length != whole - offset) {
                    p->Drop();
                    r.transferFailure = true;
                    Refuse(r, ErrSizeMismatch(display, t.length, whole - offset));
                    return;
                }
                break;
            case RangeReply::StartOver:
                if (ResumeValidator(t.etag, t.lastModified) == p->validator) p->rangesIgnored = true;
                dbg::WriteLn("HTTP: " + display + " starts over (" +
                             (p->rangesIgnored ? "the server ignores ranges)" : "the file changed)"));
                p->have = 0;
                break;
            case RangeReply::Discard:
                dbg::WriteLn("HTTP: " + display + ": the server's range does not fit, the bytes on disk are dropped");
                p->Drop();
                r.transferFailure = true;
                Refuse(r, StatusError(url, t.status));
                return;
            case RangeReply::Failed:
                r.transferFailure = ServerTrouble(t.status);
                Refuse(r, StatusError(url, t.status));
                return;
        }
    } else if (t.status < 200 || t.status > 299) {
        r.transferFailure = ServerTrouble(t.status);
        Refuse(r, StatusError(url, t.status));
        return;
    }
    if (whole == 0) {
        Refuse(r, ErrNotFound(url));
        return;
    }
    const std::string announced = CheckAnnounced(limits, whole, display);
    if (!announced.empty()) {
        Refuse(r, announced);
        return;
    }
    if (p && whole != kUnknownSize) {
        // the drive must hold the rest before a byte of it is read
        const std::string room = CheckRoom(whole - offset, Files::FreeBytes(p->target), display);
        if (!room.empty()) {
            r.outcome = Result::Failed(room, kErrNoRoom);
            return;
        }
    }
    if (window > 10 && whole != kUnknownSize) ::ShowWindow(HWND(window), SW_SHOW);
    if (p) {
        // a changed file (another size) is never joined to the bytes of the old one
        if (offset == 0 && p->have > 0) p->have = 0;
        if (p->path.empty()) {
            p->path = TemporaryName(p->target, whole, t.modified);
        }
        p->total = whole;
        p->validator = ResumeValidator(t.etag, t.lastModified);
        p->file.Close();
        Result opened = offset > 0 ? p->file.OpenAppend(p->path) : p->file.Create(p->path);
        if (opened && offset > 0 && p->file.Size() != int64_t(offset))
            opened = Result::Failed(p->path + ": " + std::to_string(p->file.Size()) + " bytes where " +
                                    std::to_string(offset) + " were kept");
        if (!opened) {
            r.outcome = ErrWrite(display, opened);
            p->Drop();
            return;
        }
        p->Remember(url);
    }
    const uint32_t readSize = ReadSize(whole);
    const uint32_t steps = StepCount(whole == kUnknownSize ? 0 : whole, readSize);
    if (progress) progress->Start(uint32_t(1 + offset / readSize), steps);
    TransferRate rate(whole != kUnknownSize && whole > 102400, whole != kUnknownSize && whole > 10485760);
    if (progress) progress->Caption(display);
    const int64_t total = whole == kUnknownSize ? -1 : int64_t(whole);

    // Pieces come as the server sends them; the reporter is given one step
    // per read size, so a file still shows about ten steps.
    uint64_t received = offset, stepped = offset - offset % readSize;
    r.headSeen = true;
    const uint64_t cap = ReadCap(limits, whole);
    transfer.Go(cap == kUnknownSize ? cap : cap - offset);
    for (;;) {
        const Transfer::Event e = transfer.Next(clock, received - offset);
        if (e == Transfer::Ended) break;
        if (e != Transfer::Ready) {
            r.transferFailure = e == Transfer::Stalled;
            r.outcome = WaitError(e, display, limits);
            return;
        }
        const DWORD got = t.got;
        if (p) {
            const Result wrote = p->file.Write(t.buffer.data(), got);
            if (!wrote) {
                r.outcome = ErrWrite(display, wrote);
                return;
            }
        } else if (content) {
            content->append(t.buffer.data(), got);
        }
        received += got;
        if (p) p->have = received;
        if (p && received > p->most) p->most = received;
        transfer.Go();
        while (received - stepped >= readSize) {
            stepped += readSize;
            const std::string text = rate.ProgressText(total, int64_t(stepped), readSize);
            if (progress) progress->Step(text);
        }
    }
    if (AbortDownloads()) {
        Refuse(r, kErrAborted);
        return;
    }
    if (t.readFailed) {
        r.transferFailure = true;
        r.outcome = ErrRead(display, t.errorCode, t.errorDetail);
        return;
    }
    if (received > stepped && progress)
        progress->Step(rate.ProgressText(total, int64_t(received), uint32_t(received - stepped)));
    const std::string short_ = CheckReceived(limits, whole, received, display);
    if (!short_.empty()) Refuse(r, short_);
    // fewer bytes than announced: the connection was cut
    r.transferFailure = !r.outcome && whole != kUnknownSize && received < whole;
}

// One request of a download and what came of it.
TryResult Try(uintptr_t window, const std::string& url, const std::string& address, const std::string& display,
              const Limits& limits, int64_t started, DownloadProgress* progress, Partial* p, std::string* content) {
    TryResult r;
    // the overall limit holds for all tries together
    Limits tryLimits = limits;
    if (limits.overallMs != 0) {
        const int64_t left = int64_t(limits.overallMs) - (Utils::SteadyMs() - started);
        tryLimits.overallMs = left > 0 ? uint32_t(left) : 1;
    }
    const bool ranged = p && p->CanContinue();
    std::string headers = limits.requestHeaders;
    if (ranged) headers += RangeHeaders(p->have, p->validator);
    TransferClock clock(tryLimits, Utils::SteadyMs());
    Transfer transfer;
    if (!transfer.Start(address, kAgentDownload, kDownloadFlags, limits.stallMs, headers)) {
        Refuse(r, ErrNoInternetHandle());
        return r;
    }
    Transfer::Event head = transfer.Next(clock, 0);
    // A proxy that wants credentials: a user at the screen is asked (the
    // system's dialog, which may be given wrong ones a few times); a run
    // without one fails with the proxy's answer.
    bool asked = false;
    for (int ask = 0; head == Transfer::Ready && transfer.shared().status == 407 && window > 10 && ask < 3; ++ask) {
        asked = true;
        if (!transfer.AskProxyCredentials(HWND(window), clock)) break;  // cancelled, or the request failed
    }
    if (head == Transfer::Ready && transfer.shared().status == 407) {
        const Shared& t = transfer.shared();
        g_lastReply.status = t.status;
        Refuse(r, ErrProxyAuth(url, t.statusText, t.proxyChallenge, asked));
    } else if (head == Transfer::Ready) {
        const Shared& t = transfer.shared();
        g_lastReply.status = t.status;
        g_lastReply.retryAfter = t.retryAfter;
        g_lastReply.etag = t.etag;
        g_lastReply.lastModified = t.lastModified;
        if (ranged)
            dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP: asked for " + display + " from byte " +
                         std::to_string(p->have) + ", the server answered " + std::to_string(t.status));
        Receive(window, url, display, tryLimits, transfer, clock, progress, p, ranged, content, r);
        if (r.outcome.What() == ErrOverdue(display, tryLimits.overallMs))
            Refuse(r, ErrOverdue(display, limits.overallMs));
    } else if (head != Transfer::Ended) {
        r.transferFailure = head == Transfer::Stalled;
        r.outcome = WaitError(head, display, limits);
    } else if (transfer.shared().noSession) {
        Refuse(r, ErrNoInternetHandle());
    } else {
        // WinINet's code, taken by the worker at the call that failed
        r.outcome = Result::Failed(ErrCannotOpen(url), transfer.shared().errorCode);
        r.transferFailure = true;
        dbg::WriteLn("InternetOpenUrl failed: " + std::to_string(transfer.shared().errorCode) + " " +
                     transfer.shared().errorDetail);
    }
    // The abort flag set while the transfer was under way wins over any other outcome.
    if (AbortDownloads()) {
        Refuse(r, kErrAborted);
        r.transferFailure = false;
    }
    transfer.Stop();
    return r;
}

// Waits between tries, serving the message queue; false when the download
// was stopped meanwhile or the overall limit would pass.
bool WaitToRetry(uint32_t ms, const Limits& limits, int64_t started) {
    if (limits.overallMs != 0 && Utils::SteadyMs() - started + int64_t(ms) >= int64_t(limits.overallMs)) return false;
    const int64_t until = Utils::SteadyMs() + ms;
    while (!AbortDownloads()) {
        const int64_t left = until - Utils::SteadyMs();
        if (left <= 0) return true;
        const DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left > 100 ? 100 : left), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 && Utils::YieldX(0)) return false;  // the program is quitting
    }
    return false;
}

}  // namespace

Result DownloadFile(uintptr_t window, const std::string& url, const std::string& target, DownloadProgress* progress,
                    std::string* content, const Limits& limitsIn) {
    const int64_t started = Utils::SteadyMs();
    const std::string display = DisplayName(url);
    g_lastReply = Reply();
    if (content) content->clear();
    Limits limits = limitsIn;
    if (!target.empty()) limits.lengthRequired = true;  // a file is whole or not at all
    std::string address;
    if (!DownloadAddress(url, address)) {
        const Result refused = Refused(ErrCannotOpen(url));
        Log(refused);
        return refused;
    }
    // An old target must never stand in for the file this download was to make.
    if (!target.empty()) {
        Files::SetAttributes(target, FILE_ATTRIBUTE_NORMAL);
        Files::RemoveFile(target);
    }
    if (limits.expectedSize == 0) {
        const Result refused = Refused(ErrNoExpectedSize(display));
        Log(refused);
        return refused;
    }
    // A file is written as it comes and goes on from what it has when a try
    // is cut; text is asked for once.
    Partial partial;
    Partial* p = target.empty() ? nullptr : &partial;
    partial.target = target;
    if (p && !limits.partialPath.empty()) LoadPartial(partial, url, limits);
    else if (p) RemoveStaleTemporaries(target);
    TryResult r;
    for (int retry = 0;; ++retry) {
        const uint64_t mostBefore = partial.most;
        r = Try(window, url, address, display, limits, started, progress, p, content);
        if (r.outcome || !p || retry >= kResumeTries || !WorthRetrying(r.transferFailure, partial.most))
            break;
        // A server that answered and got no further than before will not on
        // the next try either; one that did not answer may be restarting.
        if (r.headSeen && partial.most == mostBefore) break;
        Log(Refused(r.outcome.Text() + "; another try in " + std::to_string(ResumeWaitMs(retry) / 1000) + " s"));
        if (!WaitToRetry(ResumeWaitMs(retry), limits, started)) {
            if (AbortDownloads()) Refuse(r, kErrAborted);
            break;
        }
    }
    Result outcome = r.outcome;
    if (p) {
        if (outcome) {
            const Result flushed = partial.file.Flush();
            if (!flushed) outcome = ErrWrite(display, flushed);
        }
        partial.file.Close();
        // a partial kept for later lies in the agent's own folder, which may
        // be on another drive than the target's temporary folder
        if (outcome && !Files::MoveOneFile(partial.path, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            outcome = ErrWrite(display, Result::SystemFailed(target, "cannot be replaced"));
        // a partial kept between runs stays when there is something to go on from
        const bool keep = !outcome && !partial.recordPath.empty() && partial.CanContinue();
        if (outcome && !partial.recordPath.empty()) Files::RemoveFile(partial.recordPath);
        if (!outcome && !keep) partial.Drop();
        if (keep)
            dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " HTTP: " + std::to_string(partial.have) + " of " +
                         std::to_string(partial.total) + " bytes kept to go on from later");
    }
    if (!outcome && content) content->clear();
    if (!outcome) Log(outcome);
    else
        dbg::WriteLn(std::to_string(GetCurrentProcessId()) + " DownloadFile: " +
                     (p ? std::to_string(partial.total) : std::to_string(content ? content->size() : 0)) +
                     " bytes in " + std::to_string(Utils::SteadyMs() - started) + " ms");
    return outcome;
}

Reply LastReply() { return g_lastReply; }

void ReleaseInet() {
    // A worker left to finish on its own still uses the library.
    if (InterlockedCompareExchange(&g_liveWorkers, 0, 0) != 0) return;
    if (g_inet.module) FreeLibrary(g_inet.module);
    g_inet = Inet();
}

}  // namespace InetHTTP
