// Packages written byte by byte for the reader and extraction tests, laid out
// by hand from the format (not by the builder tool).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

inline void Put32(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = char(uint8_t(v >> (8 * i)));
}
inline std::string U32(uint32_t v) {
    std::string s;
    Put32(s, 0, v);
    return s;
}

// A small program image: "MZ" at 0, "PE" at 0x100, 0x400 bytes.
inline std::string Image(size_t size = 0x400) {
    std::string b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x100] = 'P';
    b[0x101] = 'E';
    for (size_t i = 0x200; i < size; ++i) b[i] = char(i * 7 + 3);
    return b;
}

inline std::string Block(const std::string& data) { return U32(uint32_t(data.size())) + data; }
inline std::string StoredBlock(const std::string& data) { return U32(uint32_t(-int32_t(data.size()))) + data; }
inline std::string Deflate(const std::string& data) {
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
    out.resize(n);
    return out;
}
inline std::string FileContent(const std::string& header, const std::string& data) {
    return header + std::string(1, '\0') + data;
}
inline std::string CompressedFileBlock(const std::string& header, const std::string& data) {
    return Block(Deflate(FileContent(header, data)));
}
inline std::string StoredFileBlock(const std::string& header, const std::string& data) {
    return StoredBlock(FileContent(header, data));
}

// Trailer fields at their offsets in the 74-byte record.
struct Trailer {
    uint8_t format = 1, headerBlocks = 2;
    uint32_t payloadStart = 0, filesCount = 0, magic = 0x4A3B2C1D, checksum = 1234;
    uint32_t space[9] = {};
    uint8_t flags = 0, web = 0, ask = 0, createAgent = 0, isAgent = 0;
    uint32_t length = 74;
    std::string Bytes() const {
        std::string b(74, '\0');
        b[0] = char(format);
        b[1] = char(headerBlocks);
        Put32(b, 4, payloadStart);
        Put32(b, 8, filesCount);
        Put32(b, 12, magic);
        Put32(b, 16, checksum);
        for (int k = 0; k < 9; ++k) Put32(b, 28 + 4 * k, space[k]);
        b[65] = char(flags);
        b[66] = char(web);
        b[67] = char(ask);
        b[68] = char(createAgent);
        b[69] = char(isAgent);
        Put32(b, 70, length);
        return b;
    }
};

inline void StampLength(std::string& file) { Put32(file, 0xFC, uint32_t(file.size())); }

inline void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}
inline std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh folder under the system temp folder, removed with the object.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("kelpix-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// image + language table + package record + blocks + trailer, stamped.
inline std::string MakePackage(const std::vector<std::string>& fileBlocks, Trailer t = Trailer(),
                           const std::string& languages = std::string(1, '\x02'),
                           const std::string& record = "|http:|info.ini|.exe|token|0|",
                           const std::string& web = "") {
    std::string file = Image();
    t.payloadStart = uint32_t(file.size());
    file += Block(languages) + Block(record);
    if (t.headerBlocks >= 3) file += Block(web);
    for (const auto& b : fileBlocks) file += b;
    file += t.Bytes();
    StampLength(file);
    return file;
}

}  // namespace fixture
