// Extraction of a package's volumes into one folder.
//
// Each file block is read in 64 KiB pieces and inflated as a stream; the
// output is written as it comes, so memory stays at a few buffers whatever
// the size of a block. A damaged block (zlib error, a length that runs past
// the volume, a short read) ends the extraction as a failed check: no engine
// runs on a package that did not unpack whole.
#include "setup/UnPack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "setup/PackageFormat.h"
#include "setup/PackageInfo.h"
#include "setup/Records.h"
#include "setup/SolidStream.h"
#include "util/BinFile.h"
#include "util/Files.h"
#include "util/FilesPlatform.h"
#include "util/KDebug.h"
#include "util/Sha256.h"
#include "util/SystemSource.h"
#include "util/UtilsText.h"
#include "util/ZStream.h"

namespace {

constexpr size_t kPiece = 65536;      // block data is read in pieces of this size
constexpr size_t kOutPiece = 1048576;  // inflated output is written in pieces of up to this size
constexpr size_t kMaxFileHeader = 65536;
// The "damage" a close request leaves: not damage, a cancelled extraction.
constexpr const char* kClosedByUser = "closed by the user";

// Failed writes are counted for the whole process: only the first is reported.
uint32_t g_failedWrites = 0;

int64_t NowMs() { return Utils::SteadyMs(); }

bool EndsWithCI(const std::string& text, const std::string& suffix) {
    return Utils::EndsWith(suffix, text, true);
}

std::string Join(const std::string& folder, const std::string& name) {
    std::string n = name;
    const char sep = Files::PathSep();
    for (char& c : n)
        if (c == '\\' || c == '/') c = sep;
    std::string f = folder;
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += sep;
    return f + n;
}

// The file being written from the blocks of one file header.
struct FileWriter {
    BinFile file;
    std::string path;
    bool createdHere = false;
    bool ok = true;
    Result failure;  // the first call that failed, with the system's reason
    uint64_t written = 0;
    void Fail(const Result& why) {
        if (ok) failure = why;
        ok = false;
    }
};

// Reads one block's data in pieces and feeds it, inflated when asked, to the
// block sink. Reports damage in `damage`.
class BlockReader {
public:
    BlockReader(BinFile& f, ExtractHost* host) : f_(f), host_(host), in_(kPiece), out_(kOutPiece) {}

    // sink(data, size) -> false stops the read (the sink has set the damage);
    // called with pieces of the block's content.
    template <typename Sink>
    bool Read(uint32_t length, bool compressed, Sink&& sink, std::string& damage) {
        if (!compressed) {
            // Stored data is read in pieces and handed on in output-sized runs.
            uint32_t left = length;
            size_t held = 0;
            while (left > 0) {
                const size_t want = std::min<size_t>({left, kPiece, out_.size() - held});
                const size_t got = f_.Read(out_.data() + held, want);
                if (got != want) {
                    damage = "the volume ends inside a block";
                    return false;
                }
                held += got;
                left -= uint32_t(got);
                if (held == out_.size() || left == 0) {
                    if (!sink(out_.data(), held)) return false;
                    held = 0;
                }
                if (host_) host_->Pump();
                if (Closing(damage)) return false;
            }
            return true;
        }
        InflateStream stream;
        z_stream& z = stream.Stream();
        // The interface version the inflate code was written against.
        if (stream.Started(inflateInit_(&z, "1.1.4", int(sizeof(z_stream)))) != Z_OK) {
            damage = "zlib: " + std::string(z.msg ? z.msg : "cannot start inflate");
            return false;
        }
        uint32_t left = length;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (left == 0) break;
                const size_t want = left < kPiece ? left : kPiece;
                const size_t got = f_.Read(in_.data(), want);
                if (got != want) {
                    damage = "the volume ends inside a block";
                    return false;
                }
                left -= uint32_t(got);
                z.next_in = in_.data();
                z.avail_in = uInt(got);
            }
            z.next_out = out_.data();
            z.avail_out = uInt(out_.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                damage = std::string("zlib: ") + (z.msg ? z.msg : zError(rc));
                return false;
            }
            const size_t produced = out_.size() - z.avail_out;
            if (produced && !sink(out_.data(), produced)) return false;
            if (host_) host_->Pump();
            if (Closing(damage)) return false;
        }
        if (rc != Z_STREAM_END) {
            damage = "zlib: the compressed data ends early";
            return false;
        }
        // Bytes behind the end of the stream inside the block are not file data.
        return true;
    }

    // The user asked to close: the block ends here, as if cut.
    bool Closing(std::string& damage) {
        if (!host_ || !host_->CloseRequested()) return false;
        damage = kClosedByUser;
        return true;
    }

private:
    BinFile& f_;
    ExtractHost* host_;
    std::vector<uint8_t> in_, out_;
};

// Splits a block's content into its file header (up to the first 0x00) and
// the file data, as the content streams in.
class BlockContent {
public:
    void Feed(const uint8_t* p, size_t n, const std::function<void(const uint8_t*, size_t)>& onData,
              const std::function<void()>& onHeader) {
        size_t i = 0;
        if (!headerDone_) {
            for (; i < n; ++i) {
                if (p[i] == 0) {
                    headerDone_ = true;
                    ++i;
                    onHeader();
                    break;
                }
                if (header_.size() < kMaxFileHeader) header_ += char(p[i]);
                else overlong_ = true;
            }
        }
        if (headerDone_ && i < n) onData(p + i, n - i);
    }
    bool HeaderDone() const { return headerDone_; }
    bool Overlong() const { return overlong_; }
    const std::string& Header() const { return header_; }

private:
    std::string header_;
    bool headerDone_ = false;
    bool overlong_ = false;
};

}  // namespace

std::string SafeEntryName(const std::string& name, const LeadByteTest& isLeadByte) {
    const LeadByteTest lead = isLeadByte ? isLeadByte : [](unsigned char c) { return Files::IsLeadByte(char(c)); };
    if (name.empty() || name.front() == '\\' || name.front() == '/') return "";  // rooted or UNC
    std::string out, part;
    // A part as Windows writes it: trailing blanks and dots go; one made of
    // nothing else ("", ".", "..", ". ") would name this folder or a parent.
    auto endPart = [&]() {
        size_t keep = part.size();
        // (no double-byte code page has a blank or a dot as trail byte)
        while (keep > 0 && (part[keep - 1] == ' ' || part[keep - 1] == '.')) --keep;
        part.resize(keep);
        if (part.empty() || Files::IsDeviceName(part)) return false;
        if (!out.empty()) out += '\\';
        out += part;
        part.clear();
        return true;
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (lead(c) && i + 1 < name.size()) {
            // a double-byte character: its trail byte may look like "\" or "|"
            // but is part of the character
            part += name[i];
            part += name[++i];
            continue;
        }
        if (c == '\\' || c == '/') {
            if (!endPart()) return "";
            continue;
        }
        if (c < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return "";
        part += char(c);
    }
    if (!endPart()) return "";
    return out;
}

bool IsSafeEntryName(const std::string& name, const LeadByteTest& isLeadByte) {
    return !SafeEntryName(name, isLeadByte).empty();
}

std::string AgentCopyBytes(std::string image, Package::PackageTrailer t) {
    // the copy has no length stamp: all eight bytes, high half included
    if (image.size() >= Package::kStampHigh + 8) std::memset(&image[Package::kStampHigh], 0, 8);
    Package::RunAsInvoker(image);
    t.isAgent = 1;
    t.length = Package::kTrailerSize;
    return image + t.Serialize();
}

namespace {

struct Extraction {
    const ExtractInputs& in;
    ExtractHost& host;
    const bool dryRun;  // read and inflate everything, write nothing
    PackageObserver* observer = nullptr;
    VolumeSeen seen;
    Extraction(const ExtractInputs& i, ExtractHost& h, bool dry) : in(i), host(h), dryRun(dry) {}
    ExtractResult result;
    uint64_t unpackedBytes = 0;
    uint32_t volumes = 0;
    uint32_t blockCounter = 0;
    int64_t headerEnd = 0;
    bool damagedBlock = false;
    bool closed = false;  // the user asked to close during extraction

    // err: the system's text of the call that failed, taken when it failed
    // (closing files and serving the window since may have changed the last error)
    void ReportFailedWrite(const std::string& path, uint64_t dataSize, const std::string& err) {
        ++result.failedWrites;
        ++g_failedWrites;
        const int64_t freeBytes = Files::FreeBytes(in.targetFolder);
        if (dataSize > 0 && freeBytes < int64_t(dataSize)) result.diskFull = true;
        if (g_failedWrites != 1) return;
        const int64_t fileSize = BinFile::SizeOf(path);
        const std::string text = Files::ShownPath(path) + "<P><P>Unable to save Extracted File!<P><P>" + err + "<P>" +
                                 "  Data Size: <T>" + std::to_string(dataSize) + " Bytes<P>" + "  File Size:  <T>" +
                                 std::to_string(fileSize < 0 ? 0 : fileSize) + " Bytes<P>" + "  Bytes Free: <T>" +
                                 std::to_string(freeBytes) + " Bytes";
        host.ShowError(in.errorCaption, text, in.charset, in.buttonList);
    }

    // The file an entry's header names, while its data comes.
    struct Entry {
        FileWriter w;
        std::string header;
        std::string name;
        uint32_t dosTime = 0;
        bool refused = false;
        uint64_t data = 0;
        uint32_t volume = 0;
    };
    std::unique_ptr<Entry> entry_;

    void BeginEntry(const std::string& header) {
        entry_.reset(new Entry);
        Entry& e = *entry_;
        e.header = header;
        e.volume = seen.number;
        if (header.empty()) return;
        // Only item 0 names the engine: a "*" elsewhere in the header is
        // not a program to start.
        const std::string item0 = Records::Item(header, Records::kEntryName);
        e.dosTime = Records::EntryDosTime(header);
        const size_t star = item0.find('*');
        e.name = star == std::string::npos ? item0 : Utils::Trim(item0.substr(0, star));
        const std::string safe = SafeEntryName(e.name);
        if (safe.empty()) {
            dbg::WriteLn("Refused file name from package: " + e.name);
            if (firstRefused_.empty()) firstRefused_ = e.name.empty() ? "(empty)" : e.name;
            e.refused = true;
            return;
        }
        e.name = safe;
        if (star != std::string::npos) result.engineEntry = item0;
        else if (header.find('*') != std::string::npos && strayEngine_.empty()) strayEngine_ = header;
        // the name keeps the package's code page up to here, where it meets the folder
        e.w.path = Join(in.targetFolder, Files::PackageNameToPath(e.name));
        if (dryRun) {
            if (e.name != lastName_) ++result.filesWritten;
            lastName_ = e.name;
            return;
        }
        if (e.name.find_first_of("\\/") != std::string::npos) {
            const std::string parent = e.w.path.substr(0, e.w.path.find_last_of(Files::PathSep()));
            // a folder that cannot be made fails the file's own write, which is reported
            if (parent != lastFolder_ && Files::CreateFolderTree(parent)) lastFolder_ = parent;
        }
        // Every file is created new: a name that is there already (put
        // there by somebody else) fails the write, and nothing runs. Only a
        // file this run created is continued by a later block of the same
        // name (appended to); one open tells which happened.
        const std::string key = Utils::LowerCase(e.name);
        const ResultOf<BinFile::Opened> opened = e.w.file.CreateOrAppend(e.w.path, createdHere_.count(key) > 0);
        e.w.createdHere = opened && opened.Value() == BinFile::Opened::Created;
        if (e.w.createdHere) createdHere_.insert(key);
        if (!opened) e.w.Fail(opened);
        if (!opened || opened.Value() != BinFile::Opened::Appending) host.ProgressStep();
    }

    void EntryData(const uint8_t* p, size_t n) {
        Entry& e = *entry_;
        e.data += n;
        unpackedBytes += n;
        if (observer && !e.name.empty()) observer->FileData(e.name, p, n);
        if (e.w.ok && e.w.file.IsOpen()) {
            const Result wrote = e.w.file.Write(p, n);
            if (wrote) e.w.written += n;
            else e.w.Fail(wrote);
        }
        host.ProgressBytes(unpackedBytes);
    }

    // The entry's data ended (whole) or was cut short by damage or a close
    // request; a cut file never stays behind as if it were whole.
    void EndEntry(bool whole, uint64_t packedBytes, bool stored, bool solid) {
        std::unique_ptr<Entry> held = std::move(entry_);
        if (!held) return;
        Entry& e = *held;
        if (e.w.file.IsOpen()) {
            const Result flushed = e.w.file.Flush();
            if (!flushed) e.w.Fail(flushed);
        }
        if (whole && e.w.ok && e.w.file.IsOpen() && e.dosTime != 0) {
            // a file whose date cannot be set is still whole
            const Result dated = e.w.file.SetDosTime(e.dosTime);
            if (!dated) dbg::WriteLn(dated.Text());
        }
        e.w.file.Close();
        if (!whole) {
            if (e.w.createdHere) Files::RemoveFile(e.w.path);
            return;
        }
        if (observer && !e.header.empty()) {
            FileBlockSeen b;
            b.volume = e.volume;
            b.item0 = Records::Item(e.header, Records::kEntryName);
            b.name = e.name;
            b.dosDateTime = e.dosTime;
            b.dataBytes = e.data;
            b.packedBytes = packedBytes;
            b.stored = stored;
            b.solid = solid;
            observer->FileBlock(b);
        }
        if (e.refused) {
            ReportFailedWrite(Join(in.targetFolder, Files::PackageNameToPath(e.name)), e.data, "The file name would leave the folder.");
        } else if (!e.w.path.empty()) {
            if (!e.w.ok) ReportFailedWrite(e.w.path, e.data, e.w.failure.Detail());
            else if (e.w.createdHere) ++result.filesWritten;
        }
    }

    // A block that holds one file's data behind its header. Returns false
    // when the package is damaged.
    bool FileBlock(BlockReader& reader, int32_t L, std::string& damage) {
        BlockContent content;
        bool begun = false;
        auto onHeader = [&]() {
            begun = true;
            BeginEntry(content.Overlong() ? std::string() : content.Header());
        };
        auto onData = [&](const uint8_t* p, size_t n) {
            if (!begun) onHeader();
            EntryData(p, n);
        };
        auto sink = [&](const uint8_t* p, size_t n) {
            content.Feed(p, n, onData, onHeader);
            return true;
        };
        bool whole = reader.Read(uint32_t(L > 0 ? L : -int64_t(L)), L > 0, sink, damage);
        // A header past the limit is not a file name the builder wrote: the
        // block cannot be placed, so the package is damaged (never skipped,
        // which would start an engine on an incomplete set of files).
        if (whole && content.Overlong()) {
            damage = "file header longer than " + std::to_string(kMaxFileHeader) + " bytes";
            whole = false;
        }
        if (!begun) BeginEntry(std::string());
        EndEntry(whole, uint64_t(L > 0 ? L : -int64_t(L)), L <= 0, false);
        return whole;
    }

    // The solid streams of the package and the entries they unpack to: both
    // go on from block to block and from volume to volume.
    struct SolidState {
        Solid::StreamDecoder decoder;
        Solid::EntryReader entries;
    };
    std::unique_ptr<SolidState> solid_;

    bool SolidBetween() const {
        return !solid_ || (solid_->decoder.BetweenStreams() && solid_->entries.BetweenEntries());
    }

    bool SolidBlock(BlockReader& reader, uint32_t length, std::string& damage) {
        if (!solid_) {
            solid_.reset(new SolidState);
            solid_->decoder.OnStream([this](const Solid::StreamHeader& h) {
                if (!observer) return;
                SolidStreamSeen st;
                st.volume = seen.number;
                st.number = solid_->decoder.Streams();
                st.dictionary = solid_->decoder.Dictionary();
                st.keepsDictionary = h.KeepsDictionary();
                st.unpackedBytes = h.unpackedSize;
                st.packedBytes = h.packedSize;
                observer->SolidStream(st);
            });
        }
        Solid::EntryReader::Handler h;
        h.onHeader = [this](const std::string& header) {
            BeginEntry(header);
            return true;
        };
        h.onData = [this](const uint8_t* p, size_t n) {
            EntryData(p, n);
            return true;
        };
        h.onEnd = [this]() {
            EndEntry(true, 0, false, true);
            return true;
        };
        const Solid::StreamDecoder::Sink unpacked = [&](const uint8_t* p, size_t n) {
            return solid_->entries.Feed(p, n, h, damage);
        };
        auto sink = [&](const uint8_t* p, size_t n) { return solid_->decoder.Feed(p, n, unpacked, damage); };
        return reader.Read(length, false, sink, damage);
    }

    std::string lastName_;
    std::set<std::string> createdHere_;  // files this run created (lower case), which later blocks may continue
    std::string lastFolder_;  // the sub-folder made for the previous file
    std::string firstRefused_;  // the first file name that would land outside the folder
    std::string strayEngine_;   // the first file header with a "*" outside its name item

    void AgentCopy(BinFile& f, const std::string& volume) {
        if (dryRun || in.agentName.empty() || headerEnd <= 0) return;
        if (!EndsWithCI(volume, ".exe") && !EndsWithCI(volume, ".exe.001")) return;
        const std::string path = Join(in.targetFolder, Files::PackageNameToPath(in.agentName));
        if (!IsSafeEntryName(in.agentName)) {
            dbg::WriteLn("Refused agent name from package: " + in.agentName);
            ReportFailedWrite(path, 0, "The file name would leave the folder.");
            return;
        }
        Package::PackageTrailer t = Package::ReadTrailer(f);
        std::string image(size_t(headerEnd), '\0');
        if (!f.ReadAt(0, &image[0], image.size())) return;
        image = AgentCopyBytes(std::move(image), t);
        BinFile out;
        Result wrote = out.Create(path);
        if (wrote) wrote = out.Write(image.data(), image.size());
        if (wrote) wrote = out.Flush();
        if (!wrote) {
            out.Close();
            ReportFailedWrite(path, image.size(), wrote.Detail());
            return;
        }
        out.Close();
        Files::CopyFileTime(path, volume);
        dbg::WriteLn(std::to_string(Files::ProcessId()) + " New AU-Agent: " + path);
    }

    // One volume: false when extraction must stop (damage).
    bool Volume(const std::string& volume, uint32_t j, Package::PackageTrailer& cur) {
        seen = VolumeSeen();
        seen.number = j;
        seen.path = volume;
        const bool ok = VolumeBlocks(volume, j, cur);
        if (observer) observer->Volume(seen, cur);
        return ok;
    }

    // Ends the volume as damaged: the check fails and no engine runs.
    bool Damaged(const Result& what) {
        result.checksumOk = false;
        damagedBlock = true;
        result.damage = what;
        return false;
    }
    bool Damaged(const std::string& what) { return Damaged(Result::Failed(what)); }

    bool firstBlockCrc_ = false;
    bool firstSolid_ = false;
    uint32_t firstTag_ = 0;

    // Reads the block's data as it lies in the file and compares its CRC-32
    // with the one stored behind it; a mismatch names the file the block
    // seems to hold, when its header can still be read.
    std::string BlockCrcDamage(BinFile& vol, int64_t dataAt, int64_t size, bool nameFromHead) {
        uint8_t stored[4];
        if (!vol.ReadAt(dataAt + size, stored, 4) || !vol.Seek(dataAt)) return "cannot read the block's CRC";
        std::vector<uint8_t> buf(size_t(std::min<int64_t>(size, 1 << 20)));
        uLong crc = crc32(0L, Z_NULL, 0);
        std::string head;
        for (int64_t left = size; left > 0;) {
            const size_t want = size_t(std::min<int64_t>(left, int64_t(buf.size())));
            if (vol.Read(buf.data(), want) != want) return "the volume ends inside a block";
            crc = crc32(crc, buf.data(), uInt(want));
            if (head.size() < 512) head.append(reinterpret_cast<const char*>(buf.data()), std::min<size_t>(want, 512));
            left -= int64_t(want);
        }
        const uint32_t want = GetU32(stored);
        if (uint32_t(crc) == want) return "";
        const std::string name = nameFromHead ? SeemingFileName(head) : "";
        return "CRC mismatch (stored " + Utils::Hex32(want) + ", data " + Utils::Hex32(uint32_t(crc)) + ")" +
               (name.empty() ? "" : " in file " + name);
    }

    // The name item of a file header at the start of stored block data.
    static std::string SeemingFileName(const std::string& head) {
        const size_t end = head.find('\0');
        if (end == std::string::npos || end == 0) return "";
        const std::string item0 = Records::Item(head.substr(0, end), Records::kEntryName);
        const std::string name = item0.substr(0, item0.find('*'));
        for (unsigned char c : name)
            if (c < 32) return "";
        return name;
    }

    // A later volume is read only because the one before said another
    // follows: without a trailer of its own (cut short, not a volume) the set
    // is incomplete. A build that checks its blocks ties its volumes to the
    // first: the same build tag, and each volume's own number. "" when the
    // volume belongs where it lies.
    std::string VolumeTieDamage(uint32_t j, const Package::PackageTrailer& cur) {
        if (j == 1) {
            firstBlockCrc_ = cur.HasMagic() && cur.HasBlockCrc();
            firstTag_ = cur.BuildTag();
            firstSolid_ = cur.HasMagic() && cur.IsSolid();
            return "";
        }
        if (!cur.HasMagic()) return "volume " + std::to_string(j) + " has no package trailer (damaged or cut short)";
        if ((firstBlockCrc_ && (!cur.HasBlockCrc() || cur.BuildTag() != firstTag_)) || cur.IsSolid() != firstSolid_)
            return "volume " + std::to_string(j) + " belongs to another build";
        if (firstBlockCrc_ && cur.VolumeNumber() != j)
            return "volume " + std::to_string(cur.VolumeNumber()) + " lies where volume " + std::to_string(j) +
                   " belongs";
        return "";
    }

    // The number of the first volume the binding record binds: 2 when volume
    // 1 carries it, 1 when a spanned set's first-disk program does. The record
    // itself is read when the first bound volume comes (a package of one
    // volume never reads it).
    std::unique_ptr<PackageInfo> binding_;
    uint32_t firstBound_ = 2;
    bool bindingUsable_ = true;

    void PlanBinding() { firstBound_ = in.boundBy.empty() || in.boundBy == in.firstVolume ? 2 : 1; }

    const PackageInfo& Binding() {
        if (binding_) return *binding_;
        const bool own = firstBound_ == 2;
        binding_.reset(new PackageInfo(own ? in.firstVolume : in.boundBy));
        // only a first-disk program binds a volume 1 other than itself
        const Package::PackageTrailer& t = binding_->Trailer();
        bindingUsable_ = own || (t.HasMagic() && t.VolumeNumber() == 0 && t.Flag(Package::kFlagSpanned));
        return *binding_;
    }

    // A bound volume, open for reading with writers shut out, hashed whole
    // and compared with the digest the binding record carries for it. ""
    // when it matches.
    std::string BindingDamage(BinFile& vol, const std::string& volume, uint32_t j) {
        const std::string name = "volume " + std::to_string(j) + " (" + Files::FileNamePart(volume) + ")";
        const std::string binder = firstBound_ == 1 ? "the first-disk program" : "its first volume";
        bool carried = false;
        const std::string want = Binding().VolumeDigest(j - firstBound_, &carried);
        if (!carried || !bindingUsable_)
            return name + " is not bound to " + binder + " (a package built without volume digests; rebuild it)";
        if (want.empty()) return name + " has no digest in " + binder;
        const ResultOf<std::string> got = FileSha256(vol);
        if (!got) return name + ": " + got.Text();
        if (!Utils::SameText(got.Value(), want)) return name + " does not match the digest " + binder + " carries";
        return "";
    }

    bool VolumeBlocks(const std::string& volume, uint32_t j, Package::PackageTrailer& cur) {
        BinFile vol;
        // a bound volume is held against writers from its check to its end
        const bool bound = j >= firstBound_;
        const Result opened = bound ? vol.OpenReadLocked(volume) : vol.OpenRead(volume);
        if (opened && bound) {
            const std::string why = BindingDamage(vol, volume, j);
            if (!why.empty()) return Damaged(volume + ": " + why);
        }
        const int64_t logical = opened ? Package::LogicalLength(vol) : -1;
        cur = opened ? Package::ReadTrailer(vol) : Package::PackageTrailer();
        if (j == 1) dbg::WriteLn("FileInfo.FilesCount=" + std::to_string(cur.filesCount));
        if (!opened) return Damaged(Result::Failed(volume + ": cannot be read", opened.Code(), opened.Detail()));
        // a length stamp past the end of the file: an interrupted download or copy
        if (logical < 0) return Damaged(volume + ": the file is shorter than its length stamp (cut short)");
        const std::string tie = VolumeTieDamage(j, cur);
        if (!tie.empty()) return Damaged(volume + ": " + tie);
        seen.computedChecksum = Package::PackageChecksum(vol, cur.length);
        result.checksumOk = Package::ChecksumMatches(seen.computedChecksum, cur.checksum);
        if (!result.checksumOk) return Damaged(volume + ": checksum mismatch");
        ++volumes;
        seen.programImage = Package::IsProgramImage(vol);
        seen.logicalLength = logical;
        dbg::WriteLn("FileLen=" + std::to_string(logical));
        if (!cur.HasMagic()) return true;  // not a package: nothing to extract

        if (j == 1) host.ProgressRange(cur.filesCount);
        if (!dryRun) {
            const Result made = Files::CreateFolderTree(in.targetFolder);
            if (!made)
                host.ShowError(in.errorCaption,
                               Files::ShownPath(in.targetFolder) + "<P><P>Unable to create Directory!<P><P>" + made.Detail(),
                               in.charset, in.buttonList);
        }
        if (!Blocks(vol, volume, cur, logical - int64_t(cur.length))) return false;
        if (j == 1) AgentCopy(vol, volume);
        return true;
    }

    // The volume's blocks, from the payload to where the trailer begins
    // (whatever the trailer's length). False when extraction must stop.
    bool Blocks(BinFile& vol, const std::string& volume, const Package::PackageTrailer& cur, int64_t trailerStart) {
        BlockReader reader(vol, &host);
        for (int64_t offset = cur.payloadStart; offset < trailerStart;) {
            host.Pump();
            if (host.CloseRequested()) {
                closed = true;
                return false;
            }
            const int64_t blockAt = offset;
            const uint32_t blockNo = blockCounter + 1;
            const std::string damage = NextBlock(vol, reader, cur, offset, trailerStart);
            if (damage == kClosedByUser) {
                closed = true;
                return false;
            }
            if (!damage.empty())
                return Damaged(volume + ": block " + std::to_string(blockNo) + " at offset " +
                               std::to_string(blockAt) + ": " + damage);
        }
        return true;
    }

    // One block at offset: checked whole (its length, and its CRC where the
    // build keeps one) before any of it is used, then skipped (a header
    // block) or unpacked. Moves offset past it; the damage, "" when none.
    std::string NextBlock(BinFile& vol, BlockReader& reader, const Package::PackageTrailer& cur, int64_t& offset,
                          int64_t trailerStart) {
        uint8_t lenBytes[4];
        if (!vol.ReadAt(offset, lenBytes, 4)) return "cannot read the block length";
        const int32_t L = int32_t(GetU32(lenBytes));
        const int64_t size = L < 0 ? -int64_t(L) : int64_t(L);
        const int64_t frame = cur.HasBlockCrc() ? 8 : 4;
        if (L == INT32_MIN || offset + frame + size > trailerStart)
            return "block length " + std::to_string(L) + " runs past the end of the volume";
        const bool solidBlock = cur.IsSolid() && L > 0 && blockCounter >= cur.headerBlocks;
        std::string damage;
        if (cur.HasBlockCrc()) damage = BlockCrcDamage(vol, offset + 4, size, !solidBlock);
        if (!damage.empty()) return damage;
        if (!vol.Seek(offset + 4)) return "cannot read the block";
        offset += frame + size;
        ++blockCounter;
        ++seen.blocks;
        if (blockCounter <= cur.headerBlocks) {
            if (blockCounter == cur.headerBlocks) headerEnd = offset;
            if (!vol.Seek(offset)) return "cannot skip a header block";
        } else if (solidBlock) {
            if (!SolidBlock(reader, uint32_t(L), damage) && damage.empty()) damage = "damaged block";
        } else if (!SolidBetween()) {
            damage = "a stored block inside a solid stream";
        } else if (!FileBlock(reader, L, damage)) {
            if (damage.empty()) damage = "damaged block";
        }
        return damage;
    }

    void Run() {
        const int64_t t0 = NowMs();
        std::string volume = in.firstVolume;
        uint32_t j = 1;
        bool notCancelled = true;
        host.ProgressRange(0);
        PlanBinding();
        Package::PackageTrailer cur;
        for (;;) {
            if (Files::FileExists(volume)) {
                if (!Volume(volume, j, cur)) break;
            } else if (j == 1) {
                result.damage = Result::Failed(volume + ": no such file");
            } else {
                Damaged(volume + ": volume " + std::to_string(j) + " is missing");
                break;
            }
            if (!cur.Flag(Package::kFlagMoreVolumes)) break;
            host.SuppressAutoPlay();
            ++j;
            volume = VolumePath(in.firstVolume, j);
            if (dryRun && !Files::FileExists(volume)) {
                result.damage = Result::Failed(volume + ": volume " + std::to_string(j) + " is missing");
                result.checksumOk = false;
                notCancelled = false;
            } else if (in.unattended) {
                // nobody to insert a disk: a volume that is not there leaves the set incomplete
                if (!Files::FileExists(volume)) {
                    Damaged(volume + ": volume " + std::to_string(j) + " is missing");
                    break;
                }
            } else if (in.forcePrompt || !Files::FileExists(volume)) {
                host.EjectCD(volume);
                do {
                    const std::string text = Utils::Replace(in.promptText, "<DISK_NUM>", std::to_string(j));
                    notCancelled = host.ConfirmOkCancel(in.promptCaption, text, in.charset, in.buttonList);
                    host.Wait(500);
                } while (notCancelled && !Files::FileExists(volume) && !host.CloseRequested());
            }
            host.ProgressStep();
            if (host.CloseRequested()) closed = true;
            if (!notCancelled || closed) break;
        }
        // The last volume must end between solid streams and entries.
        if (!damagedBlock && notCancelled && !closed && !SolidBetween() && result.damage)
            Damaged(in.firstVolume + ": the package ends inside a solid stream");
        EndEntry(false, 0, false, false);  // a file cut short by damage or a close request goes
        if (!notCancelled || closed) {
            result.cancelled = true;
            result.engineEntry.clear();
        }
        if (closed)
            dbg::WriteLn("Extraction stopped by a close request after " + std::to_string(result.filesWritten) +
                         " files");
        // No engine runs on a damaged package or an incomplete set of files.
        if (damagedBlock || result.failedWrites > 0) result.engineEntry.clear();
        dbg::WriteLn("UnCompressTime: " + std::to_string(NowMs() - t0) + " MS");
        dbg::WriteLn();
    }
};

}  // namespace

void ResetFailedWriteCount() { g_failedWrites = 0; }

std::string VolumePath(const std::string& firstVolume, uint32_t j) {
    std::string base = firstVolume;
    if (EndsWithCI(base, ".001")) base.resize(base.size() - 4);
    return base + "." + Utils::ZeroPad(int64_t(j), 3);
}

ExtractResult ExtractPackage(const ExtractInputs& in, ExtractHost& host) {
    Extraction x(in, host, false);
    x.Run();
    return x.result;
}


VerifyReport VerifyPackage(const std::string& firstVolume, PackageObserver* observer) {
    VerifyReport r;
    if (!Files::FileExists(firstVolume)) {
        r.message = firstVolume + ": no such file";
        return r;
    }
    if (!Package::ReadTrailer(firstVolume).HasMagic()) {
        r.message = firstVolume + ": no package trailer (or a damaged one) at the end of the file";
        return r;
    }
    ExtractInputs in;
    in.firstVolume = firstVolume;
    QuietExtractHost host;  // verification needs no window; missing volumes fail
    Extraction x(in, host, true);
    x.observer = observer;
    x.Run();
    r.volumes = x.volumes;
    r.blocks = x.blockCounter;
    r.files = x.result.filesWritten;
    r.unpackedBytes = x.unpackedBytes;
    r.engineEntry = x.result.engineEntry;
    r.ok = x.result.checksumOk && !x.result.cancelled && x.result.damage;
    r.message = r.ok ? "OK" : (x.result.damage ? "package check failed" : x.result.damage.Text());
    // A package whose files cannot all be written where they belong is not
    // one a setup can run.
    if (r.ok && !x.firstRefused_.empty()) {
        r.ok = false;
        r.message = firstVolume + ": file name outside the target folder: " + x.firstRefused_;
    }
    // The stub takes the engine only from a header's name item; a "*" elsewhere
    // is a mistake of the builder or an attempt to name another program.
    if (r.ok && !x.strayEngine_.empty()) {
        r.ok = false;
        r.message = firstVolume + ": engine mark outside the file name item: " + x.strayEngine_;
    }
    return r;
}
