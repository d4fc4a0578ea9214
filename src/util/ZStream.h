// Owns a zlib stream from a successful init to its end: the end call runs
// however the code leaves the scope, so no way out leaks the stream's memory.
#pragma once

#include <zlib.h>

template <int (*End)(z_streamp)>
class ZStreamOwner {
public:
    ZStreamOwner() = default;
    ~ZStreamOwner() {
        if (started_) End(&z_);
    }
    ZStreamOwner(const ZStreamOwner&) = delete;
    ZStreamOwner& operator=(const ZStreamOwner&) = delete;

    // Takes the init call's result and gives it back; the stream is ended
    // later only when it is Z_OK.
    int Started(int initResult) {
        started_ = initResult == Z_OK;
        return initResult;
    }
    z_stream& Stream() { return z_; }

private:
    z_stream z_ = {};
    bool started_ = false;
};

using InflateStream = ZStreamOwner<inflateEnd>;
using DeflateStream = ZStreamOwner<deflateEnd>;
