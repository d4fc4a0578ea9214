#include "util/KDebug.h"

#include <cstring>

namespace KDebug {
namespace {
struct Guard {
    explicit Guard(TextDevice::Lock* l) : lock(l) { EnterDeviceLock(lock); }
    ~Guard() { LeaveDeviceLock(lock); }
    TextDevice::Lock* lock;
};
}  // namespace

TextDevice::TextDevice(Sink sink) : lock_(NewDeviceLock()), sink_(std::move(sink)) {}

TextDevice::~TextDevice() { DeleteDeviceLock(lock_); }

void TextDevice::FlushLocked() {
    if (fill_ == 0) return;
    // A piece ends at an embedded NUL, as a C string would.
    const std::string piece(buf_, strnlen(buf_, fill_ < kMaxPiece ? fill_ : kMaxPiece));
    // The buffer is empty before the sink runs: a sink may write back into this
    // device on the same thread (the viewer sink waits in SendMessageTimeout,
    // which handles messages sent to this thread's windows meanwhile), and
    // that text must start a piece of its own rather than join this one.
    fill_ = 0;
#if defined(__cpp_exceptions)
    try {
        if (sink_) sink_(piece);
    } catch (...) {
        // a failing sink never reaches the writer
    }
#else
    // built without exceptions (the stub): no sink can throw
    if (sink_) sink_(piece);
#endif
}

void TextDevice::Write(const std::string& text) {
    Guard g(lock_);
    for (char c : text) {
        if (fill_ == kBufferSize) FlushLocked();
        buf_[fill_++] = c;
    }
    if (fill_ == kBufferSize) FlushLocked();
}

void TextDevice::WriteLn(const std::string& text) {
    Write(text + "\r\n");
    Flush();
}

TextDevice::Sink TextDevice::SetSink(Sink sink) {
    Guard g(lock_);
    std::swap(sink_, sink);
    return sink;
}

void TextDevice::Flush() {
    Guard g(lock_);
    FlushLocked();
}

std::string NormalizeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n' || c == '\0') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string GetDebugFileName() { return "C:\\ProgramData\\_kdebug.txt"; }

std::string FormatException(const std::string& place, const std::string& detail, const std::string& message) {
    return " --- " + place + " (" + detail + ") --- " + message;
}

std::string FormatFields(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return "[" + a + "]  [" + b + "]  [" + c + "]  [" + d + "]";
}

}  // namespace KDebug

namespace dbg {
void Write(const std::string& text) { KDebug::Output().Write(text); }
void WriteLn(const std::string& text) { KDebug::Output().WriteLn(text); }
}  // namespace dbg

namespace Utils {
void LogException(const std::string& place, const std::string& detail, const std::string& message) {
    dbg::WriteLn(KDebug::FormatException(place, detail, message));
}
void LogFields(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    dbg::WriteLn(KDebug::FormatFields(a, b, c, d));
}
}  // namespace Utils
