// A file's SHA-256 natively: the software hasher over the open file.
#include <vector>

#include "util/BinFile.h"
#include "util/Sha256.h"

ResultOf<std::string> FileSha256(BinFile& file) {
    const Result at = file.Seek(0);
    if (!at) return at;
    Sha256 h;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const size_t got = file.Read(buf.data(), buf.size());
        h.Update(buf.data(), got);
        if (got < buf.size()) break;
    }
    return h.HexDigest();
}
