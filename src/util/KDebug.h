// The program's one diagnostic channel. Modules write lines with dbg::Write /
// dbg::WriteLn; the text passes through a 128-character buffer and every
// flushed piece is handed to the sink chosen when the program was built
// (viewer window, log file, both or nothing). Nothing is added to the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace KDebug {

constexpr unsigned kBufferSize = 128;
constexpr unsigned kMaxPiece = 10241;

// Buffered text device. The flush handler receives each piece (at most 128
// characters, cut at an embedded NUL) under the device's lock, which the same
// thread may take again: text the handler writes back into the device is
// delivered as pieces of its own.
class TextDevice {
public:
    using Sink = std::function<void(const std::string& piece)>;
    explicit TextDevice(Sink sink);
    ~TextDevice();
    TextDevice(const TextDevice&) = delete;
    TextDevice& operator=(const TextDevice&) = delete;

    void Write(const std::string& text);
    void WriteLn(const std::string& text = "");  // appends CR LF, then flushes
    void Flush();
    Sink SetSink(Sink sink);  // returns the previous sink; tests capture the output with this

    // The lock around the buffer (a critical section on Windows), provided
    // by the platform's sink file.
    struct Lock;

private:
    void FlushLocked();
    Lock* lock_;
    Sink sink_;
    char buf_[kBufferSize];
    unsigned fill_ = 0;
};

TextDevice::Lock* NewDeviceLock();
void DeleteDeviceLock(TextDevice::Lock* lock);
void EnterDeviceLock(TextDevice::Lock* lock);
void LeaveDeviceLock(TextDevice::Lock* lock);

// Line breaks of the file sink: CR LF, lone CR and lone LF all become CR LF.
std::string NormalizeLineBreaks(const std::string& text);

std::string GetDebugFileName();  // "C:\ProgramData\_kdebug.txt"

// Delivers one piece to the sinks selected by `sink` (0 viewer, 1 file,
// 2 both, anything else none). The program uses the value it was built with.
void DebugMsgTo(unsigned sink, const std::string& text);

// Lines for the viewer are delivered from a thread of their own; this waits
// at most ms milliseconds until those queued so far are delivered (at the
// program's end).
void DrainViewer(unsigned ms);

// The device behind dbg::Write, made on first use by the platform's sink file.
TextDevice& Output();

// Formats of the fixed diagnostic lines.
std::string FormatException(const std::string& place, const std::string& detail, const std::string& message);
std::string FormatFields(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

}  // namespace KDebug

// The standard text output of the program.
namespace dbg {
void Write(const std::string& text);
void WriteLn(const std::string& text = "");
}  // namespace dbg

namespace Utils {
// " --- place (detail) --- message"
void LogException(const std::string& place, const std::string& detail, const std::string& message);
// "[a]  [b]  [c]  [d]"
void LogFields(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
}  // namespace Utils
