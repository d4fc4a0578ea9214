// Owners of system handles: each closes the one it holds when it goes, so no
// path out of a function leaves one open. OwnedHandle holds a kernel handle
// (a process, thread, event, job object or token), OwnedInternet a WinINet
// handle (a session, connection or request).
#pragma once

#include <windows.h>

#include <utility>

// What closes a handle of one kind, and whether INVALID_HANDLE_VALUE (what
// some calls give for "none") is held as none.
struct KernelHandleCloser {
    static constexpr bool kInvalidIsNone = true;
    static void Close(HANDLE h) { CloseHandle(h); }
};

// WinINet is bound at run time (the stub does not load it at start): the
// code that binds it hands its InternetCloseHandle here before it opens any
// handle.
struct InternetHandleCloser {
    static constexpr bool kInvalidIsNone = false;
    using CloseFn = BOOL(WINAPI*)(void*);
    static inline CloseFn close = nullptr;
    static void Close(HANDLE h) {
        if (close) close(h);
    }
};

template <typename Closer>
class OwnedBy {
public:
    OwnedBy() = default;
    explicit OwnedBy(HANDLE h) : h_(Taken(h)) {}
    ~OwnedBy() { Reset(); }
    OwnedBy(OwnedBy&& o) noexcept : h_(o.Release()) {}
    OwnedBy& operator=(OwnedBy&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    OwnedBy(const OwnedBy&) = delete;
    OwnedBy& operator=(const OwnedBy&) = delete;

    HANDLE Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Closes the handle held and takes h.
    void Reset(HANDLE h = nullptr) {
        if (h_) Closer::Close(h_);
        h_ = Taken(h);
    }
    // Hands the handle on without closing it; none is held afterwards.
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    // For a call that hands a new handle back through a pointer: the one held
    // is closed first.
    HANDLE* Out() {
        Reset();
        return &h_;
    }

private:
    static HANDLE Taken(HANDLE h) { return Closer::kInvalidIsNone && h == INVALID_HANDLE_VALUE ? nullptr : h; }
    HANDLE h_ = nullptr;
};

using OwnedHandle = OwnedBy<KernelHandleCloser>;
using OwnedInternet = OwnedBy<InternetHandleCloser>;
