/*
 * Helpers for HTTP downloads that normalize the address, size the reads and progress steps, name
 * temporary files and judge a transfer against a Limits set. CheckRoom and CheckAnnounced judge
 * the headers, ReadCap bounds how much is read, TransferClock watches time and progress while
 * reading, and CheckReceived judges the final count; each check gives an empty string on success
 * and an Err message otherwise. The rest supports resuming through byte ranges, spotting HTML
 * error pages, and a small record kept beside a partial file. Only IsErrorPage and
 * ErrorPageMessage may read a file.
 */
#include "net/InetHTTP.h"

#include "util/BinFile.h"
#include "util/UtilsText.h"

namespace InetHTTP {

bool DownloadAddress(const std::string& url, std::string& address) {
    const std::string u = Utils::Trim(url);
    if (Utils::StartsWith("http://", u, true) || Utils::StartsWith("https://", u, true)) {
        address = u;
        return true;
    }
    // "scheme:" before any "/" names another protocol (ftp:, file:, gopher:)
    const size_t colon = u.find(':'), slash = u.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash) &&
        u.find("://") != std::string::npos) {
        address.clear();
        return false;
    }
    address = "http://" + u;
    return true;
}

std::string DisplayName(const std::string& url) {
    const std::string s = Utils::ReplaceChar(url, '/', '\\');
    const size_t at = s.rfind('\\');
    return at == std::string::npos ? s : s.substr(at + 1);
}

// A tenth of the expected size per read, at least 1 byte and at most kMaxRead: 5 bytes are read 1
// at a time, 1000 bytes 100 at a time unless kMaxRead is smaller.
uint32_t ReadSize(uint64_t expected) {
    if (expected == kUnknownSize) return kMaxRead;
    const uint64_t tenth = expected / 10;
    if (tenth < 1) return 1;
    return tenth > kMaxRead ? kMaxRead : uint32_t(tenth);
}

// One step per read, rounded up, plus one: size 1000 with reads of 100 gives 11 steps, size 1001
// gives 12; a zero read size gives 1.
uint32_t StepCount(uint64_t size, uint32_t readSize) {
    if (readSize == 0) return 1;
    const uint64_t steps = (size + readSize - 1) / readSize + 1;
    return steps > UINT32_MAX ? UINT32_MAX : uint32_t(steps);
}

// The low 32 bits of size plus dosDateTime, wrapping modulo 2^32: a.zip with size 1000 and
// dosDateTime 5 gives a.zip.1005.
std::string TemporaryName(const std::string& target, uint64_t size, uint32_t dosDateTime) {
    return target + "." + std::to_string(uint32_t(uint32_t(size) + dosDateTime));
}

bool IsStaleTemporary(const std::string& fileName, const std::string& targetFileName) {
    // Matches the TemporaryName shape: the target name (case-blind), a dot, then one or more
    // digits only; a.zip. alone fails the length test.
    if (fileName.size() < targetFileName.size() + 2) return false;
    if (!Utils::SameText(fileName.substr(0, targetFileName.size()), targetFileName)) return false;
    if (fileName[targetFileName.size()] != '.') return false;
    for (size_t i = targetFileName.size() + 1; i < fileName.size(); ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return false;
    return true;
}

bool ParseContentLength(const std::string& text, uint64_t& length) {
    const std::string t = Utils::Trim(text);
    // At most 19 digits, so the value always fits in 64 bits without wrapping; a sign, an inner
    // blank or empty text fails.
    if (t.empty() || t.size() > 19) return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    length = v;
    return true;
}

std::string StatusError(const std::string& url, uint32_t status) {
    if (status == 404) return ErrNotFound(url);
    return url + " --- The server answered with HTTP status " + std::to_string(status);
}

Limits WholeFileLimits(uint64_t maxBytes) {
    Limits limits;
    limits.maxBytes = maxBytes;
    limits.lengthRequired = true;
    limits.overallMs = kSmallFileMs;
    return limits;
}

Limits ExactSizeLimits(int64_t publishedSize) {
    Limits limits;
    // A published size of zero or less becomes expectedSize 0, which CheckAnnounced refuses
    // outright.
    limits.expectedSize = publishedSize > 0 ? uint64_t(publishedSize) : 0;
    return limits;
}

Limits LargeFileLimits() {
    Limits limits;
    limits.lengthRequired = true;
    limits.maxBytes = kLargeFileMaxBytes;
    limits.overallMs = kLargeFileMs;
    return limits;
}

Limits OfferedFileLimits(int64_t offeredSize) {
    Limits limits = LargeFileLimits();
    // The large-file cap is lowered to the offered size plus kSignatureRoom only when that sum is
    // below it.
    if (offeredSize > 0 && uint64_t(offeredSize) + kSignatureRoom < limits.maxBytes)
        limits.maxBytes = uint64_t(offeredSize) + kSignatureRoom;
    return limits;
}

std::string CheckRoom(uint64_t need, int64_t freeBytes, const std::string& displayName) {
    // Free space of zero or less is taken as unknown and passes; otherwise need 100 passes with
    // 100 free and fails with 99.
    if (freeBytes <= 0 || uint64_t(freeBytes) >= need) return std::string();
    return ErrNoRoom(displayName, need, freeBytes);
}

std::string CheckAnnounced(const Limits& limits, uint64_t length, const std::string& displayName) {
    // Order matters: expectedSize 0 refuses first, an unknown length fails only when required,
    // then the length must equal a known expected size, then not exceed maxBytes, where 0 means no
    // cap.
    if (limits.expectedSize == 0) return ErrNoExpectedSize(displayName);
    const bool required = limits.lengthRequired || limits.expectedSize != kUnknownSize;
    if (length == kUnknownSize) return required ? ErrNoLength(displayName) : std::string();
    if (limits.expectedSize != kUnknownSize && length != limits.expectedSize)
        return ErrSizeMismatch(displayName, length, limits.expectedSize);
    if (limits.maxBytes != 0 && length > limits.maxBytes) return ErrTooLarge(displayName, limits.maxBytes);
    return std::string();
}

uint64_t ReadCap(const Limits& limits, uint64_t length) {
    uint64_t cap = length;
    if (limits.expectedSize < cap) cap = limits.expectedSize;
    // maxBytes + 1 lets one byte past the cap be read so CheckReceived sees received > maxBytes
    // and reports the download as too large: length 500, expectedSize at least 500 and maxBytes
    // 100 give 101.
    if (limits.maxBytes != 0 && limits.maxBytes < cap) cap = limits.maxBytes + 1;
    return cap;
}

std::string CheckReceived(const Limits& limits, uint64_t length, uint64_t received, const std::string& displayName) {
    // A count over the cap fails first; with a known expected size the count must equal it, and it
    // must also equal the announced length when there is one.
    if (limits.maxBytes != 0 && received > limits.maxBytes) return ErrTooLarge(displayName, limits.maxBytes);
    if (limits.expectedSize != kUnknownSize && received != limits.expectedSize)
        return ErrShort(displayName, received, limits.expectedSize);
    const bool required = limits.lengthRequired || limits.expectedSize != kUnknownSize;
    if (length == kUnknownSize) return required ? ErrNoLength(displayName) : std::string();
    if (received != length) return ErrShort(displayName, received, length);
    return std::string();
}

TransferClock::TransferClock(const Limits& limits, int64_t startMs)
    : stallMs_(limits.stallMs),
      overallMs_(limits.overallMs),
      start_(startMs),
      windowStart_(startMs),
      lastByte_(startMs) {}

TransferClock::Verdict TransferClock::Check(int64_t nowMs, uint64_t received) {
    if (received > received_) {
        received_ = received;
        lastByte_ = nowMs;
    }
    // The overall deadline is tested before the stall tests; 0 in either limit switches that test
    // off.
    if (overallMs_ != 0 && nowMs - start_ >= int64_t(overallMs_)) return Overdue;
    if (stallMs_ == 0) return Going;
    if (nowMs - lastByte_ >= int64_t(stallMs_)) return Stalled;
    // Besides a full stall, each window of stallMs must add at least kStallBytes: with stallMs
    // 30000, a check 30000 ms after the window opened fails if fewer bytes came in, else a new
    // window starts now with the current count.
    if (nowMs - windowStart_ >= int64_t(stallMs_)) {
        if (received_ - windowBytes_ < kStallBytes) return Stalled;
        windowStart_ = nowMs;
        windowBytes_ = received_;
    }
    return Going;
}

void TransferClock::Resume(int64_t pausedAt, int64_t nowMs) {
    // All three reference times move on by the pause, so paused time counts toward neither
    // deadline; a now before pausedAt shifts nothing.
    const int64_t paused = nowMs > pausedAt ? nowMs - pausedAt : 0;
    start_ += paused;
    windowStart_ += paused;
    lastByte_ += paused;
}

uint32_t TransferClock::NextCheckIn(int64_t nowMs) const {
    int64_t next = INT64_MAX;
    if (overallMs_ != 0) next = start_ + overallMs_;
    if (stallMs_ != 0) {
        // The stall deadline runs from the earlier of the window start and the last byte, the
        // first moment Check could report a stall.
        const int64_t stall = (lastByte_ > windowStart_ ? windowStart_ : lastByte_) + stallMs_;
        if (stall < next) next = stall;
    }
    if (next == INT64_MAX) return UINT32_MAX;
    // Milliseconds until the nearest deadline: 0 when it has passed, UINT32_MAX when no limit is
    // set or it lies further off.
    return next <= nowMs ? 0 : next - nowMs > UINT32_MAX ? UINT32_MAX : uint32_t(next - nowMs);
}

bool IsErrorPageText(const std::string& text) {
    // Only the first 1000 characters are searched; PosCI positions are treated as 1-based with 0
    // for not found.
    const std::string t = text.substr(0, 1000);
    const int title = Utils::PosCI("<TITLE", t), code = Utils::PosCI("404", t), titleEnd = Utils::PosCI("</TITLE>", t);
    // A title containing 404 marks an error page; failing that, any <HTML>, <HEAD>, <TITLE>,
    // </TITLE> sequence in that order does, with or without 404.
    if (title > 0 && code > title && titleEnd > code) return true;
    const int html = Utils::PosCI("<HTML>", t), head = Utils::PosCI("<HEAD>", t), title2 = Utils::PosCI("<TITLE>", t);
    return html > 0 && head > html && title2 > head && titleEnd > title2;
}

bool IsErrorPage(const std::string& fileName, const std::string& text) {
    std::string t = text;
    // An existing file replaces the text: its first 1000 bytes are judged, and a file that cannot
    // be opened gives empty text, which is no error page.
    if (!fileName.empty() && BinFile::Exists(fileName)) {
        BinFile f;
        t.clear();
        if (f.OpenRead(fileName)) {
            char buf[1000];
            t.assign(buf, f.Read(buf, sizeof buf));
        }
    }
    return IsErrorPageText(t);
}

std::string ErrorPageMessage(const std::string& fileName, const std::string& text, const std::string& url,
                             const std::string& dflt) {
    if (!IsErrorPage(fileName, text)) return dflt;
    return "<B>404 File Not Found...</B><P><P>URL:  " + url + "." +
           "<P><P>Please make sure the file is available and access is allowed to this file.";
}

std::string ErrNoInternetHandle() { return "Unable to initialize \"WinINet.dll\""; }
std::string ErrCannotOpen(const std::string& url) { return "Unable to open Internet Connection: " + url; }
bool IsNoConnection(uint32_t openError) { return openError == kErrCannotConnect; }
std::string ErrNotFound(const std::string& url) { return url + " --- File Not Found !"; }

Result ErrRead(const std::string& displayName, uint32_t code, const std::string& detail) {
    return Result::Failed(displayName + " --- Error downloading file", code, detail);
}

// The write failure's code and detail are kept under a download-level message.
Result ErrWrite(const std::string& displayName, const Result& why) {
    return Result::Failed(displayName + " --- Error writing file", why.Code(), why.Detail());
}

std::string ErrNoRoom(const std::string& displayName, uint64_t need, int64_t freeBytes) {
    return displayName + " --- Not enough room on the drive (" + std::to_string(need) + " bytes needed, " +
           std::to_string(freeBytes) + " free)";
}

std::string ErrShort(const std::string& displayName, uint64_t received, uint64_t size) {
    return displayName + " --- Download incomplete (" + std::to_string(received) + " of " + std::to_string(size) +
           " bytes)";
}

std::string ErrNoLength(const std::string& displayName) {
    return displayName + " --- Download incomplete (the server did not report the file size)";
}

std::string ErrTooLarge(const std::string& displayName, uint64_t maxBytes) {
    return displayName + " --- Download too large (more than " + std::to_string(maxBytes) + " bytes)";
}

std::string ErrSizeMismatch(const std::string& displayName, uint64_t announced, uint64_t expected) {
    return displayName + " --- Wrong file size (the server announced " + std::to_string(announced) + " bytes, " +
           std::to_string(expected) + " expected)";
}

std::string ErrNoExpectedSize(const std::string& displayName) {
    return displayName + " --- Download refused (the size of the file is not known)";
}

std::string ErrProxyAuth(const std::string& url, const std::string& statusText, const std::string& challenge,
                         bool asked) {
    // the proxy's words, printable and short
    auto clean = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text.substr(0, 120)) out += c < 0x20 || c == 0x7F ? ' ' : char(c);
        return Utils::Trim(out);
    };
    // Example: status text Proxy Authentication Required and challenge Basic realm=x give 407
    // Proxy Authentication Required, Basic realm=x; empty parts are left out.
    std::string answer = "407";
    if (!clean(statusText).empty()) answer += " " + clean(statusText);
    if (!clean(challenge).empty()) answer += ", " + clean(challenge);
    return url + " --- The proxy asks for credentials (it answered " + answer + ")" +
           (asked ? ": none were given" : ": a run without a user to ask cannot give them");
}

std::string ErrStalled(const std::string& displayName, uint32_t stallMs) {
    // Whole seconds, rounded down: 30500 ms shows as 30 s.
    return displayName + " --- Download stalled (no progress for " + std::to_string(stallMs / 1000) + " s)";
}

std::string ErrOverdue(const std::string& displayName, uint32_t overallMs) {
    return displayName + " --- Download took too long (more than " + std::to_string(overallMs / 1000) + " s)";
}

int64_t ContentRangeTotal(const std::string& contentRange) {
    ByteRange range;
    if (ParseContentRange(contentRange, range)) return int64_t(range.total);
    // a 416's "bytes */TOTAL"
    const std::string t = Utils::Trim(contentRange);
    uint64_t total = 0;
    if (t.compare(0, 8, "bytes */") != 0 || !ParseContentLength(t.substr(8), total) || total > uint64_t(INT64_MAX))
        return -1;
    return int64_t(total);
}

uint32_t ResumeWaitMs(int retry) {
    static const uint32_t kWaits[kResumeTries] = {2000, 8000, 30000};
    // Retry 0 waits 2000 ms, 1 waits 8000 and 2 waits 30000; a negative retry uses the first entry
    // and one past the table the last.
    if (retry < 0) return kWaits[0];
    return retry < kResumeTries ? kWaits[retry] : kWaits[kResumeTries - 1];
}

namespace {

// Digits only, at most 19 of them.
bool ParseNumber(const std::string& text, uint64_t& v) {
    return Utils::Trim(text) == text && ParseContentLength(text, v);
}

// A header value that may go into a request as it is: printable, not long.
bool CleanHeaderValue(const std::string& v) {
    // Between 1 and 200 bytes with no control characters, so no CR or LF can end a header line
    // early.
    if (v.empty() || v.size() > 200) return false;
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& contentRange, ByteRange& range) {
    std::string t = Utils::Trim(contentRange);
    if (t.compare(0, 6, "bytes ") != 0) return false;
    t = t.substr(6);
    const size_t dash = t.find('-'), slash = t.find('/');
    // Expects bytes FIRST-LAST/TOTAL: bytes 100-199/1000 gives 100, 199 and 1000.
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
    ByteRange r;
    if (!ParseNumber(t.substr(0, dash), r.first) || !ParseNumber(t.substr(dash + 1, slash - dash - 1), r.last) ||
        !ParseNumber(t.substr(slash + 1), r.total))
        return false;
    // The range must lie inside the file, first <= last < total, and the total must fit in
    // int64_t.
    if (r.first > r.last || r.last >= r.total || r.total > uint64_t(INT64_MAX)) return false;
    range = r;
    return true;
}

std::string ResumeValidator(const std::string& etag, const std::string& lastModified) {
    // a weak ETag ("W/...") may not be used to join byte ranges
    if (CleanHeaderValue(etag) && etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return etag;
    if (CleanHeaderValue(lastModified)) return lastModified;
    return "";
}

std::string RangeHeaders(uint64_t offset, const std::string& validator) {
    if (!CleanHeaderValue(validator)) return "";
    // Example: offset 500 and a quoted validator give a Range line asking from byte 500 to the end
    // and an If-Range line; without a usable validator no range is asked for.
    return "Range: bytes=" + std::to_string(offset) + "-\r\nIf-Range: " + validator + "\r\n";
}

RangeReply JudgeRangeReply(uint32_t status, const std::string& contentRange, uint64_t offset, uint64_t total) {
    // 200 means the whole file came back, so the partial data is dropped and the download starts
    // over; 416 discards it, and any other status but 206 is a failure.
    if (status == 200) return RangeReply::StartOver;
    if (status == 416) return RangeReply::Discard;
    if (status != 206) return RangeReply::Failed;
    ByteRange r;
    // A 206 is appended only if it starts at offset, runs to the last byte and reports the
    // recorded total: for offset 500 and total 1000 that is bytes 500-999/1000.
    if (!ParseContentRange(contentRange, r) || r.first != offset || r.last + 1 != r.total || r.total != total)
        return RangeReply::Discard;
    return RangeReply::Append;
}

// Only a transfer failure after some bytes arrived is worth a resume attempt.
bool WorthRetrying(bool transferFailure, uint64_t bytesSoFar) { return transferFailure && bytesSoFar > 0; }

std::string PartialRecord(const std::string& url, uint64_t total, const std::string& validator) {
    return "url=" + url + "\r\ntotal=" + std::to_string(total) + "\r\nvalidator=" + validator + "\r\n";
}

bool ParsePartialRecord(const std::string& text, std::string& url, uint64_t& total, std::string& validator) {
    std::string u, v, t;
    bool haveUrl = false, haveTotal = false, haveValidator = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        // Keys may come in any order, a repeated key keeps its last value, blank lines are
        // skipped, and any other line rejects the record.
        if (line.compare(0, 4, "url=") == 0) u = line.substr(4), haveUrl = true;
        else if (line.compare(0, 6, "total=") == 0) t = line.substr(6), haveTotal = true;
        else if (line.compare(0, 10, "validator=") == 0) v = line.substr(10), haveValidator = true;
        else if (!line.empty()) return false;
    }
    uint64_t n = 0;
    // All three keys are needed, with a non-empty URL, a positive total of at most 19 digits and a
    // validator that can go into a header.
    if (!haveUrl || !haveTotal || !haveValidator || u.empty() || !ParseNumber(t, n) || n == 0 ||
        !CleanHeaderValue(v))
        return false;
    url = u;
    total = n;
    validator = v;
    return true;
}

std::string ConditionalHeaders(const std::string& etag, const std::string& lastModified) {
    std::string h;
    // Each header is added only for a usable value; with neither, the result is empty.
    if (CleanHeaderValue(etag)) h += "If-None-Match: " + etag + "\r\n";
    if (CleanHeaderValue(lastModified)) h += "If-Modified-Since: " + lastModified + "\r\n";
    return h;
}

}  // namespace InetHTTP
