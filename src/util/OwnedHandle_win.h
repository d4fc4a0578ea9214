// Owns one kernel handle (a process, thread, event, job object or token) and
// closes it when it goes, so no path out of a function leaves one open.
#pragma once

#include <windows.h>

class OwnedHandle {
public:
    OwnedHandle() = default;
    // INVALID_HANDLE_VALUE (what some calls give for "none") is held as none.
    explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(OwnedHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    OwnedHandle& operator=(OwnedHandle&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Closes the handle held and takes h.
    void Reset(HANDLE h = nullptr) {
        if (h_) CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
    // For a call that hands a new handle back through a pointer: the one held
    // is closed first.
    HANDLE* Out() {
        Reset();
        return &h_;
    }

private:
    HANDLE h_ = nullptr;
};
