// Build-host tool for the stub's program image.
//
//   pefix move FILE    moves the PE header from where the GNU linker puts it
//                      (0x80) to 0x100 and clears 0x90..0xFF, where the
//                      package builder stamps the image
//   pefix check [--machine i386|x86_64] FILE
//                      checks the layout the package reader and the builder
//                      rely on, and the resources the image must carry; with
//                      --machine, also that the image is built for that machine
//
// Both image kinds are handled: PE32 (32-bit) and PE32+ (64-bit). Their
// optional headers differ in length and in where the data directories begin.
//
// Runs on Linux while cross-building, so it reads the image by hand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Both subcommands expect the PE header at this offset. Move shifts the header here, and Check
// fails any image whose header offset at 0x3C differs.
constexpr uint32_t kWantedHeader = 0x100;

using Bytes = std::vector<uint8_t>;

// Reads the whole file into out. An empty file still loads and returns true, and ReadHeaders then
// rejects it for being under 0x200 bytes.
bool Load(const char* path, Bytes& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool Save(const char* path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

// Reads little-endian fields and returns 0 instead of reading past the buffer, so a truncated
// image gives zero fields rather than an out-of-range read.
uint16_t U16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }
uint32_t U32(const Bytes& b, size_t at) {
    // The top byte is widened to uint32_t before the shift, because an int-promoted byte of 0x80
    // or more shifted by 24 would overflow int.
    return at + 4 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24) : 0;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// ReadHeaders fills these once and Move and Check reuse them. Every field is a file offset or a
// count, never an RVA.
struct Headers {
    uint32_t pe = 0;          // offset of "PE\0\0"
    uint32_t end = 0;         // end of the section table
    uint32_t sizeOfHeaders = 0;
    uint16_t sections = 0;
    uint32_t optional = 0;    // offset of the optional header
    uint16_t optionalSize = 0;
    bool plus = false;        // PE32+ (64-bit image)
    // where NumberOfRvaAndSizes lies; the data directories follow it
    uint32_t RvaCountAt() const { return optional + (plus ? 108u : 92u); }
    // Each data directory is 8 bytes (an RVA and a size). For example, with a PE32 optional header
    // at 0x118, the count is at 0x174 and directory 2 is at 0x174+4+16 = 0x188.
    uint32_t DirectoryAt(uint32_t index) const { return RvaCountAt() + 4 + 8 * index; }
};

constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;

// Requiring 0x200 bytes keeps the fixed probes at 0x3C and 0x90..0xFF in range for Check.
bool ReadHeaders(const Bytes& b, Headers& h, std::string& why) {
    if (b.size() < 0x200 || b[0] != 'M' || b[1] != 'Z') { why = "no MZ header"; return false; }
    h.pe = U32(b, 0x3C);
    if (h.pe + 24 > b.size() || std::memcmp(&b[h.pe], "PE\0\0", 4) != 0) { why = "no PE signature"; return false; }
    h.sections = U16(b, h.pe + 6);
    h.optionalSize = U16(b, h.pe + 20);
    h.optional = h.pe + 24;
    const uint16_t magic = U16(b, h.optional);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) { why = "neither a PE32 nor a PE32+ image"; return false; }
    h.plus = magic == kMagicPe32Plus;
    // Each section header is 40 bytes. For example, PE at 0x80, an optional header of 0xE0 bytes
    // and 4 sections give end = 0x98+0xE0+0xA0 = 0x218.
    h.end = h.optional + h.optionalSize + 40u * h.sections;
    // SizeOfHeaders lies at offset 60 in both PE32 and PE32+, so no branch on plus is needed.
    h.sizeOfHeaders = U32(b, h.optional + 60);
    if (h.end > b.size() || h.end > h.sizeOfHeaders) { why = "section table runs past the headers"; return false; }
    return true;
}

int Move(const char* path) {
    Bytes b;
    if (!Load(path, b)) { std::fprintf(stderr, "pefix: cannot read %s\n", path); return 1; }
    Headers h;
    std::string why;
    if (!ReadHeaders(b, h, why)) { std::fprintf(stderr, "pefix: %s: %s\n", path, why.c_str()); return 1; }
    // The header is already in place, so a second run changes nothing.
    if (h.pe == kWantedHeader) return 0;
    // Move only shifts the header forward, so a header past 0x100 ends with an error.
    if (h.pe > kWantedHeader) { std::fprintf(stderr, "pefix: PE header already past 0x100\n"); return 1; }
    const uint32_t len = h.end - h.pe;
    // The shifted block must still end within SizeOfHeaders. For example, a 0x198-byte block moved
    // from 0x80 needs SizeOfHeaders of at least 0x298.
    if (kWantedHeader + len > h.sizeOfHeaders) {
        std::fprintf(stderr, "pefix: no room to move the PE header (%u bytes, headers end at 0x%x)\n", len,
                     h.sizeOfHeaders);
        return 1;
    }
    // The block is copied out first because source and destination overlap whenever the shift is
    // shorter than len.
    Bytes copy(b.begin() + h.pe, b.begin() + h.end);
    // Zeroes everything from the old start to the new end, which covers 0x90..0xFF that Check
    // demands be clear. The copy then overwrites the new range.
    std::fill(b.begin() + h.pe, b.begin() + kWantedHeader + len, 0);
    std::copy(copy.begin(), copy.end(), b.begin() + kWantedHeader);
    // The offset at 0x3C must point at the new place, or ReadHeaders and loaders keep reading the
    // old offset.
    Put32(b, 0x3C, kWantedHeader);
    if (!Save(path, b)) { std::fprintf(stderr, "pefix: cannot write %s\n", path); return 1; }
    return 0;
}

// --- resource walk ------------------------------------------------------------

struct Section { uint32_t va, vsize, raw, rawSize; };

// A section spans the larger of its virtual and raw sizes, and the first section that matches
// wins.
bool RvaToOffset(const std::vector<Section>& secs, uint32_t rva, uint32_t& off) {
    for (const auto& s : secs)
        if (rva >= s.va && rva < s.va + std::max(s.vsize, s.rawSize)) { off = rva - s.va + s.raw; return true; }
    return false;
}

// With the high bit clear, the field is an ID shown as "#n". With it set, the field is an offset
// from the resource root to a length-prefixed UTF-16 name, and each unit is cut to one char.
std::string ResName(const Bytes& b, uint32_t rsrc, uint32_t nameField) {
    if (!(nameField & 0x80000000u)) return "#" + std::to_string(nameField);
    const uint32_t at = rsrc + (nameField & 0x7FFFFFFFu);
    const uint16_t n = U16(b, at);
    std::string s;
    for (uint16_t i = 0; i < n; ++i) s += char(U16(b, at + 2 + 2u * i));
    return s;
}

struct Found { bool icon = false, version = false, adminManifest = false; };

// Walks the type and name levels. Only type 24 descends to a language entry and its data, and
// type-level entries that point straight at data are skipped.
void WalkResources(const Bytes& b, const std::vector<Section>& secs, uint32_t rsrc, Found& f) {
    const uint16_t named = U16(b, rsrc + 12), ids = U16(b, rsrc + 14);
    for (uint32_t i = 0; i < uint32_t(named + ids); ++i) {
        const uint32_t entry = rsrc + 16 + 8 * i;
        const uint32_t type = U32(b, entry), sub = U32(b, entry + 4);
        if (!(sub & 0x80000000u)) continue;
        const uint32_t dir = rsrc + (sub & 0x7FFFFFFFu);
        const uint16_t n2 = uint16_t(U16(b, dir + 12) + U16(b, dir + 14));
        for (uint32_t j = 0; j < n2; ++j) {
            const uint32_t e2 = dir + 16 + 8 * j;
            const std::string name = ResName(b, rsrc, U32(b, e2));
            // Type 14 is the group icon, and its name must match "MAINICON" exactly, in upper
            // case.
            if (type == 14 && name == "MAINICON") f.icon = true;
            // Any entry of type 16 counts as a version resource.
            if (type == 16) f.version = true;
            if (type == 24) {
                // language level, then the data entry
                uint32_t langDir = U32(b, e2 + 4);
                if (!(langDir & 0x80000000u)) continue;
                const uint32_t ld = rsrc + (langDir & 0x7FFFFFFFu);
                // Takes the first language entry's data-entry offset. That data entry holds an
                // RVA, not a resource-relative offset, hence the call to RvaToOffset.
                const uint32_t dataEntry = rsrc + U32(b, ld + 16 + 4);
                uint32_t off = 0;
                if (!RvaToOffset(secs, U32(b, dataEntry), off)) continue;
                const uint32_t size = U32(b, dataEntry + 4);
                if (off + size > b.size()) continue;
                const std::string text(b.begin() + off, b.begin() + off + size);
                // A plain substring search, so any manifest text that contains this word passes.
                if (text.find("requireAdministrator") != std::string::npos) f.adminManifest = true;
            }
        }
    }
}

// Prints each problem as a FAIL line and keeps going, returning 1 if any failed. Only unreadable
// headers stop it at once.
int Check(const char* path, const char* machine) {
    Bytes b;
    if (!Load(path, b)) { std::fprintf(stderr, "pefix: cannot read %s\n", path); return 1; }
    Headers h;
    std::string why;
    int bad = 0;
    auto fail = [&](const std::string& msg) { std::printf("FAIL %s\n", msg.c_str()); ++bad; };
    if (!ReadHeaders(b, h, why)) { fail(why); return 1; }
    if (h.pe != kWantedHeader) fail("PE header at 0x" + std::to_string(h.pe) + ", expected 0x100");
    for (size_t i = 0x90; i < 0x100; ++i)
        if (b[i] != 0) { fail("byte at 0x" + std::to_string(i) + " is not zero"); break; }
    const uint16_t cpu = U16(b, h.pe + 4);
    if (h.plus ? cpu != kMachineAmd64 : cpu != kMachineI386)
        fail(h.plus ? "PE32+ image not built for x86_64" : "PE32 image not built for i386");
    if (machine) {
        // main passes only "i386" or "x86_64", so any value other than x86_64 means i386.
        const uint16_t wanted = std::strcmp(machine, "x86_64") == 0 ? kMachineAmd64 : kMachineI386;
        if (cpu != wanted) fail(std::string("image is not built for ") + machine);
    }
    // Subsystem lies at offset 68 in both layouts, and 2 is the Windows GUI subsystem.
    if (U16(b, h.optional + 68) != 2) fail("subsystem is not Windows GUI");
    std::vector<Section> secs;
    for (uint16_t i = 0; i < h.sections; ++i) {
        const uint32_t s = h.optional + h.optionalSize + 40u * i;
        // Fields are read in Section order: VirtualAddress at 12, VirtualSize at 8,
        // PointerToRawData at 20 and SizeOfRawData at 16.
        secs.push_back({U32(b, s + 12), U32(b, s + 8), U32(b, s + 20), U32(b, s + 16)});
    }
    Found f;
    uint32_t rsrc = 0;
    // Directory 2 is the resource table. When the count excludes it or its RVA maps to no section,
    // the walk is skipped and all three resource checks fail.
    if (U32(b, h.RvaCountAt()) > 2 && RvaToOffset(secs, U32(b, h.DirectoryAt(2)), rsrc))
        WalkResources(b, secs, rsrc, f);
    if (!f.icon) fail("no icon resource MainIcon");
    if (!f.version) fail("no version resource");
    if (!f.adminManifest) fail("no manifest asking for administrator rights");
    if (bad == 0) std::printf("OK %s (%s)\n", path, h.plus ? "PE32+, x86_64" : "PE32, i386");
    return bad == 0 ? 0 : 1;
}

}  // namespace

// Argument counts must match exactly, and --machine is accepted only before FILE with one of two
// values. Anything else prints usage and exits with 2.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "move") == 0) return Move(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], nullptr);
    if (argc == 5 && std::strcmp(argv[1], "check") == 0 && std::strcmp(argv[2], "--machine") == 0 &&
        (std::strcmp(argv[3], "i386") == 0 || std::strcmp(argv[3], "x86_64") == 0))
        return Check(argv[4], argv[3]);
    std::fprintf(stderr, "usage: pefix move FILE | pefix check [--machine i386|x86_64] FILE\n");
    return 2;
}
