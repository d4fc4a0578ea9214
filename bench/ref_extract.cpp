// Reference extractor for the benchmarks: the plainest fast way to unpack a
// single-volume package. Each block is read whole, inflated with zlib through
// one reused 1 MiB output buffer, and written to its file. No checks, no
// progress, no safety: a yardstick, not a tool.
//
// usage: bench_ref_extract PACKAGE DIR
//        bench_ref_extract --zlib-size DIR BLOCK_BYTES LEVEL
//            total size of zlib streams of DIR's files cut into blocks
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads four bytes as a little-endian value: 01 02 00 00 gives 513.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Every regular file under dir is cut into blocks that are compressed one by one. The loop stops
// at the first short read, so a file whose size is an exact multiple of block ends with an extra
// empty block: 2 MiB in 1 MiB blocks makes three, each counted with 36 bytes of framing.
int ZlibSize(const char* dir, size_t block, int level) {
    uint64_t total = 0, input = 0;
    // The output buffer is sized from compressBound, so one whole block always fits after
    // compression.
    std::vector<uint8_t> in(block), out(compressBound(uLong(block)) + 1024);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        FILE* f = std::fopen(e.path().string().c_str(), "rb");
        size_t got;
        do {
            got = std::fread(in.data(), 1, block, f);
            uLongf n = uLongf(out.size());
            compress2(out.data(), &n, in.data(), uLong(got), level);
            total += n + 4 + 32;  // block length and a file header of typical size
            input += got;
        } while (got == block);
        std::fclose(f);
    }
    std::printf("%llu %llu\n", (unsigned long long)total, (unsigned long long)input);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--zlib-size") == 0)
        return ZlibSize(argv[2], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_ref_extract PACKAGE DIR\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    const long long size = std::ftell(f);
    // The package ends in a 74-byte trailer. Bytes 4 to 7 hold the offset where the blocks start,
    // and the blocks run up to the trailer.
    uint8_t t[74];
    std::fseek(f, long(size - 74), SEEK_SET);
    if (std::fread(t, 1, 74, f) != 74) return 1;
    const long long start = U32(t + 4), end = size - 74;
    // This is the number of leading blocks that are read but not written out; a zero byte means 2.
    const int headers = t[1] ? t[1] : 2;
    fs::create_directories(argv[2]);
    std::fseek(f, long(start), SEEK_SET);
    long long offset = start;
    int counter = 0;
    std::vector<uint8_t> in, out(1 << 20);
    std::string lastName;
    FILE* outFile = nullptr;
    while (end - offset > 0) {
        uint8_t lb[4];
        if (std::fread(lb, 1, 4, f) != 4) break;
        // The length is signed: a positive value is a zlib stream of that many bytes, and a
        // negative one is stored data, so -100 copies 100 bytes as they are.
        const int32_t len = int32_t(U32(lb));
        const size_t n = size_t(len < 0 ? -int64_t(len) : len);
        in.resize(n);
        if (n && std::fread(in.data(), 1, n, f) != n) break;
        offset += 4 + int64_t(n);
        if (++counter <= headers) continue;
        // Each block starts with its own header, text ending in a NUL. That header can be split
        // across several inflate outputs, so emit builds it up across calls before writing the
        // rest.
        bool headerDone = false;
        std::string header;
        auto emit = [&](const uint8_t* p, size_t k) {
            size_t i = 0;
            if (!headerDone) {
                while (i < k && p[i]) header += char(p[i++]);
                if (i == k) return;
                ++i;
                headerDone = true;
                // The first character is the delimiter: "|dir\\a.txt*x|..." gives the name
                // "dir/a.txt".
                std::string name = header.substr(1, header.find(header[0], 1) - 1);
                name = name.substr(0, name.find('*'));
                for (char& c : name)
                    if (c == '\\') c = '/';
                const std::string path = std::string(argv[2]) + "/" + name;
                // Consecutive blocks that carry the same name are appended to the file already
                // open, so a file split over blocks comes out whole.
                if (name != lastName) {
                    if (outFile) std::fclose(outFile);
                    fs::create_directories(fs::path(path).parent_path());
                    outFile = std::fopen(path.c_str(), "wb");
                    lastName = name;
                }
            }
            if (outFile && k > i) std::fwrite(p + i, 1, k - i, outFile);
        };
        if (len > 0) {
            z_stream z = {};
            inflateInit(&z);
            z.next_in = in.data();
            z.avail_in = uInt(n);
            int rc;
            // Output is drained 1 MiB at a time until inflate stops returning Z_OK. Each block
            // gets its own stream, set up and ended separately.
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                emit(out.data(), out.size() - z.avail_out);
            } while (rc == Z_OK);
            inflateEnd(&z);
        } else {
            emit(in.data(), n);
        }
    }
    if (outFile) std::fclose(outFile);
    std::fclose(f);
    return 0;
}
