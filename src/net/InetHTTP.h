// HTTP and HTTPS downloads over WinINet: the connection test, the size query,
// the download into a file or into memory with progress and rate, and the test
// that tells a server's error page from the file that was asked for.
//
// The rules (addresses, read sizes, temporary names, error pages and texts) are
// portable (InetHTTP.cpp); the WinINet calls are Win32 (InetHTTP_win.cpp).
// WinINet is bound by name from the system folder on first use and released
// when the stub's message loop has ended.
//
// The blocking WinINet calls run on a worker thread, one per transfer; the
// calling (GUI) thread serves its message queue meanwhile, writes what the
// worker read, reports progress and ends the transfer by closing its Internet
// handles: on the abort flag, on a WM_QUIT, when nothing comes for a while and
// when the transfer runs past its overall limit.
#pragma once

#include <cstdint>
#include <string>

#include "util/Result.h"

class DownloadProgress;

namespace InetHTTP {

constexpr const char* kAgentProbe = "HTTP_Connect_2";     // size query
constexpr const char* kAgentDownload = "HTTP_Connect_3";  // download
// A transfer that gets fewer than kStallBytes in kStallMs (and so one that
// gets nothing at all) has stalled and fails: a trickle is no progress.
constexpr uint32_t kStallMs = 30000;
constexpr uint32_t kStallBytes = 1024;
// The overall limit of a transfer unless its caller sets one.
constexpr uint32_t kOverallMs = 4 * 3600 * 1000;
// After its handles are closed a worker has this long to end; then it is
// left to finish on its own (WinINet's own time-outs end it) and its result
// is dropped. Windows ends a blocked call when its handle is closed; Wine
// does not, so this is also how long a cancel can take there.
constexpr uint32_t kWorkerEndMs = 1500;
// Reads are a tenth of the expected size for small files (about ten progress
// steps) and at most this much, so a fast link is not held back.
constexpr uint32_t kMaxRead = 65536;
constexpr uint64_t kUnknownSize = UINT64_MAX;

// The bounds of one transfer.
struct Limits {
    uint64_t maxBytes = 0;               // more than this fails; 0: no cap
    bool lengthRequired = false;         // a reply without Content-Length fails
    uint64_t expectedSize = kUnknownSize;  // the announced length must be this; 0 refuses the transfer
    uint32_t stallMs = kStallMs;         // no progress for this long fails; 0: none
    uint32_t overallMs = kOverallMs;     // the whole transfer, from the request on; 0: none
    // more request headers ("Name: value\r\n" each), e.g. a conditional
    // request's validators; the caller makes sure they hold nothing else
    std::string requestHeaders;
    // A download into a file that may go on in a later run: its bytes so far
    // are kept here (and a record of what they are part of beside them, in
    // partialPath + ".record") when it fails, and taken up again by the next
    // download of the same address and size. Empty: a cut download goes on
    // within the run only.
    std::string partialPath;
};

// A small file that must come whole (a descriptor, a page of text): at most
// maxBytes, with a length, within kSmallFileMs.
Limits WholeFileLimits(uint64_t maxBytes);
// A file of a size published beforehand; a size that is not positive refuses
// the transfer.
Limits ExactSizeLimits(int64_t publishedSize);
// A file that may be gigabytes on a slow line: generous caps, and a length.
Limits LargeFileLimits();
// Such a file of a size offered beforehand (a web setup's record): no more
// than the offer and room for a signature is read, and a longer announced
// length is refused before anything is; an offer that is not positive (not
// known) leaves the caps of LargeFileLimits. The room: a publisher signs the
// full setup after building the web setup that names its size, and the
// Authenticode signature is appended behind the package (a certificate
// chain and a time stamp, a few KiB; dual signatures some tens).
constexpr uint64_t kSignatureRoom = 256 * 1024;
Limits OfferedFileLimits(int64_t offeredSize);
constexpr uint32_t kSmallFileMs = 120000;
constexpr uint64_t kLargeFileMaxBytes = uint64_t(64) << 30;
constexpr uint32_t kLargeFileMs = 24u * 3600 * 1000;

// Watches one transfer's clock: no progress (fewer than kStallBytes within
// stallMs, or no byte at all for stallMs) and the overall limit. Times are
// milliseconds of a steady clock.
class TransferClock {
public:
    enum Verdict { Going, Stalled, Overdue };
    TransferClock(const Limits& limits, int64_t startMs);
    Verdict Check(int64_t nowMs, uint64_t received);
    // How long the caller may wait before the next Check can change the verdict.
    uint32_t NextCheckIn(int64_t nowMs) const;
    // The time from pausedAt to nowMs was the user's (a credentials dialog):
    // it counts neither as a stall nor against the overall limit.
    void Resume(int64_t pausedAt, int64_t nowMs);

private:
    uint32_t stallMs_, overallMs_;
    int64_t start_, windowStart_, lastByte_;
    uint64_t windowBytes_ = 0, received_ = 0;
};

// --- rules (portable) -------------------------------------------------------------
// The address as it is opened: "http://" and "https://" addresses as given, an
// address without a scheme gets "http://" in front. Any other scheme (ftp:,
// file:, ...) is refused: false.
bool DownloadAddress(const std::string& url, std::string& address);
// The URL with "/" turned into "\" and cut after the last "\".
std::string DisplayName(const std::string& url);
uint32_t ReadSize(uint64_t expected);
// Progress steps announced at the start: size / read size rounded up, plus 1.
uint32_t StepCount(uint64_t size, uint32_t readSize);
// target + "." + decimal (size + packed modification time), as 32-bit sums.
std::string TemporaryName(const std::string& target, uint64_t size, uint32_t dosDateTime);
// A leftover of an earlier download of target: the target's file name, ".",
// and nothing but digits. Other files that merely start with the name are the
// user's own.
bool IsStaleTemporary(const std::string& fileName, const std::string& targetFileName);
// Parses a Content-Length header value; false when it is not a plain number.
bool ParseContentLength(const std::string& text, uint64_t& length);
// The error text of a response that is not 2xx.
std::string StatusError(const std::string& url, uint32_t status);
// The whole size a 206 reply's Content-Range names ("bytes 0-0/12345"); -1
// when it names none ("*") or is not such a value.
int64_t ContentRangeTotal(const std::string& contentRange);
// The reply's head (its Content-Length, kUnknownSize without one) against the
// limits: empty when the transfer may go on, else the error text.
std::string CheckAnnounced(const Limits& limits, uint64_t length, const std::string& displayName);
// The most bytes worth reading: the announced length, the expected size, or
// one byte more than maxBytes (so that a reply over the cap is seen),
// whichever is least; kUnknownSize when nothing bounds it.
uint64_t ReadCap(const Limits& limits, uint64_t length);
// Before a download into a file reads its first byte: empty when the drive
// has room for the need (the bytes still to come), else the error text with
// both numbers. freeBytes 0 means the room is not known: the download goes on.
std::string CheckRoom(uint64_t need, int64_t freeBytes, const std::string& displayName);
// The code of that failure (ERROR_DISK_FULL).
constexpr uint32_t kErrNoRoom = 112;
// After the last read: empty when the bytes received make the whole file.
std::string CheckReceived(const Limits& limits, uint64_t length, uint64_t received, const std::string& displayName);

// --- resuming a cut download ---------------------------------------------------------
// A download into a file that is cut short (reset, stall, a server restart)
// goes on from the bytes it has, up to kResumeTries more tries, after a wait
// of ResumeWaitMs(try) each.
constexpr int kResumeTries = 3;
uint32_t ResumeWaitMs(int retry);  // retry 0, 1, 2: about 2, 8 and 30 s
// A byte range of a 206 reply, "bytes FIRST-LAST/TOTAL".
struct ByteRange {
    uint64_t first = 0, last = 0, total = 0;
};
bool ParseContentRange(const std::string& contentRange, ByteRange& range);
// What a later request may name the file by: a strong ETag, else the
// Last-Modified date; empty when there is neither (such a file is not
// continued: nothing would tell that it is still the same).
std::string ResumeValidator(const std::string& etag, const std::string& lastModified);
// The headers that ask for the rest of the file from offset on, provided it
// is still the file the validator names.
std::string RangeHeaders(uint64_t offset, const std::string& validator);
// What a reply to such a request means for the bytes on disk.
enum class RangeReply {
    Append,     // 206 for exactly the rest of the same whole: the bytes go on
    StartOver,  // 200: the server ignores ranges or the file changed; the reply is the whole file
    Discard,    // 416, or a 206 for another range or size: the bytes on disk are of no use
    Failed,     // any other status: the request failed
};
RangeReply JudgeRangeReply(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total);
// Whether a failed try is worth another: the failure is of the transfer (a
// cut, a read error, a stall, no connection, a 5xx), and the file has come
// in part already, so the server has shown it can send it. A first request
// that gets nothing fails as it always has.
bool WorthRetrying(bool transferFailure, uint64_t bytesSoFar);
// The record kept beside a partial download between runs: what it is a part
// of (the address, the whole size, the validator). A record that does not
// parse, or names another address or size, means the bytes are thrown away.
std::string PartialRecord(const std::string& url, uint64_t total, const std::string& validator);
bool ParsePartialRecord(const std::string& text, std::string& url, uint64_t& total, std::string& validator);

// --- error pages --------------------------------------------------------------------
// The test on a text (at most its first 1000 characters are looked at).
bool IsErrorPageText(const std::string& text);
// With an existing file the text is the file's first 1000 bytes.
bool IsErrorPage(const std::string& fileName, const std::string& text);
// The "404 File Not Found" report when the file or text is an error page, else dflt.
std::string ErrorPageMessage(const std::string& fileName, const std::string& text, const std::string& url,
                             const std::string& dflt);

// --- error texts ------------------------------------------------------------------------
std::string ErrNoInternetHandle();  // Unable to initialize "WinINet.dll"
std::string ErrCannotOpen(const std::string& url);
// The WinINet error of an address nothing answered at (a refused
// connection, no route): no connection could be made at all.
constexpr uint32_t kErrCannotConnect = 12029;  // ERROR_INTERNET_CANNOT_CONNECT
// True when the error that kept an address from opening means that no
// connection could be made, as opposed to a bad address, certificate or reply.
bool IsNoConnection(uint32_t openError);
std::string ErrNotFound(const std::string& url);
// A read of the reply that failed: WinINet's code and its text for it.
Result ErrRead(const std::string& displayName, uint32_t code, const std::string& detail);
// A write of the downloaded bytes that failed, for the system's reason why.
Result ErrWrite(const std::string& displayName, const Result& why);
std::string ErrShort(const std::string& displayName, uint64_t received, uint64_t size);
std::string ErrNoLength(const std::string& displayName);
std::string ErrTooLarge(const std::string& displayName, uint64_t maxBytes);
std::string ErrNoRoom(const std::string& displayName, uint64_t need, int64_t freeBytes);
std::string ErrSizeMismatch(const std::string& displayName, uint64_t announced, uint64_t expected);
std::string ErrNoExpectedSize(const std::string& displayName);
std::string ErrStalled(const std::string& displayName, uint32_t stallMs);
std::string ErrOverdue(const std::string& displayName, uint32_t overallMs);
constexpr const char* kErrAborted = "Download Aborted";
// A proxy answered 407: the line names its answer (status, text, and the
// authentication it asks for); asked says whether the user was asked for
// credentials (and gave none that it took).
std::string ErrProxyAuth(const std::string& url, const std::string& statusText, const std::string& challenge,
                         bool asked);

// --- WinINet (Win32) ----------------------------------------------------------------------
// The process-wide abort flag, owned here: read after every read of a
// download; whoever stops downloads (the window) sets it.
bool& AbortDownloads();
// Serves pending window messages, at most every 10 ms and without sleeping
// (the progress reporter's pump).
void PumpMessages();
// The system has a connection; else the failure names the system's reason
// when it tells one.
Result InternetConnected();
// The size of the file at the URL: a HEAD request's Content-Length, or where
// a server refuses HEAD or tells no length there, a request for the first
// byte (the whole size its Content-Range names, or the Content-Length of a
// server that sends the whole file); each with the default stall and a short
// overall limit. -1 when it is unknown (no reply, no size, not 2xx).
int64_t QueryFileSize(const std::string& url);
// window: shown when the server reports a size (values above 10 are windows).
// target: the file to write; empty downloads into *content. A target always
// needs a length from the server. A file download cut short goes on from the
// bytes it has (Range and If-Range with the file's validator), up to
// kResumeTries more times; a server that ignores ranges or whose file changed
// gets the file from byte 0. On failure no target file and no temporary file
// are left (but a partial kept for a later run, see Limits::partialPath) and
// *content is empty; the failure's code is WinINet's or the system's code of
// the call that failed (IsNoConnection tells an address nothing answered at).
Result DownloadFile(uintptr_t window, const std::string& url, const std::string& target, DownloadProgress* progress,
                    std::string* content, const Limits& limits);
// The head of the last download's reply: its status (0 when none came) and
// its Retry-After value (empty when none).
struct Reply {
    uint32_t status = 0;
    std::string retryAfter;
    std::string etag, lastModified;  // the reply's validators, as sent
};
// The headers of a conditional request from a saved copy's validators
// (If-None-Match, If-Modified-Since); empty when there are none. A value with
// a control character is left out.
std::string ConditionalHeaders(const std::string& etag, const std::string& lastModified);
Reply LastReply();
// Frees the library; the next call binds it again.
void ReleaseInet();

}  // namespace InetHTTP
