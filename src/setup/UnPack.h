// Extraction: reads every volume of a package, checks it, inflates its file
// blocks as streams and writes the files into one folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "setup/PackageFormat.h"
#include "util/Result.h"

// What only the caller's window can do. The stub implements it with its
// window and message box; the tools with the console.
class ExtractHost {
public:
    virtual ~ExtractHost() = default;
    virtual void ProgressRange(uint32_t max) = 0;  // range 0..max, position 0
    virtual void ProgressStep() = 0;
    // File bytes unpacked so far (all volumes), after each piece written.
    virtual void ProgressBytes(uint64_t unpackedBytes) {}
    virtual void Pump() = 0;  // serve the message queue
    virtual void Wait(uint32_t ms) = 0;  // pause while serving the queue
    // Next-disk prompt: true for OK, false for Cancel.
    virtual bool ConfirmOkCancel(const std::string& caption, const std::string& text, int charset,
                                 const std::string& buttons) = 0;
    virtual void ShowError(const std::string& caption, const std::string& text, int charset,
                           const std::string& buttons) = 0;
    virtual void SuppressAutoPlay() = 0;
    virtual void EjectCD(const std::string& path) = 0;
    // True once the user has asked to close while extraction runs: it stops
    // at the next piece and nothing is started.
    virtual bool CloseRequested() { return false; }
};

// A host without a window: nothing is shown, a disk prompt answers Cancel.
class QuietExtractHost : public ExtractHost {
public:
    void ProgressRange(uint32_t) override {}
    void ProgressStep() override {}
    void Pump() override {}
    void Wait(uint32_t) override {}
    bool ConfirmOkCancel(const std::string&, const std::string&, int, const std::string&) override { return false; }
    void ShowError(const std::string&, const std::string&, int, const std::string&) override {}
    void SuppressAutoPlay() override {}
    void EjectCD(const std::string&) override {}
};

struct ExtractInputs {
    std::string firstVolume;
    std::string targetFolder;
    std::string agentName;  // empty: no auto-update copy
    // The file whose package record carries the SHA-256 of the volume files
    // (Package::kVolumeDigestsKey). Empty or firstVolume: volume 1 binds
    // volumes 2 and on. A spanned set's first-disk program (its Y_ copy)
    // binds every volume from firstVolume (its ".001") on. A bound volume is
    // held against writers and hashed whole before any byte of it is used.
    std::string boundBy;
    bool forcePrompt = false;
    // No one at the screen (/hide, a hidden package, a background update):
    // a volume that is not there is a damaged set, never a disk prompt.
    bool unattended = false;
    int charset = 0;
    std::string buttonList = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
    std::string promptCaption = "Attention";
    std::string errorCaption = "Error";
    std::string promptText = "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue";
};

struct ExtractResult {
    std::string engineEntry;   // "Engine.exe* /args", empty when none or when the run failed
    bool checksumOk = false;   // false also for a damaged block, a cut-short file or an incomplete set
    bool cancelled = false;    // the disk prompt was cancelled or the user closed the window
    // What was wrong and where, for a damaged package (success otherwise), with
    // the system's reason when a volume could not be read.
    Result damage;
    uint32_t filesWritten = 0;
    uint32_t failedWrites = 0; // this run's failed or refused writes
    bool diskFull = false;     // a write failed with less room left on the drive than the data needed
};

ExtractResult ExtractPackage(const ExtractInputs& in, ExtractHost& host);
// Only the first failed write of a process is shown to the user; tests start afresh.
void ResetFailedWriteCount();

// Lead-byte test of the code page file names are written in (the system's
// ANSI code page in the stub): a trail byte is never a separator.
using LeadByteTest = std::function<bool(unsigned char)>;

// A file name from a package as Windows will write it: each part loses its
// trailing blanks and dots. Empty when the name cannot stay inside the target
// folder: rooted, a drive, a part that is empty or nothing but dots and
// blanks (".." included), a character Windows refuses, or a device name.
std::string SafeEntryName(const std::string& name, const LeadByteTest& isLeadByte = nullptr);
bool IsSafeEntryName(const std::string& name, const LeadByteTest& isLeadByte = nullptr);

// The auto-update copy written beside the files: the program image and header
// blocks with the whole length stamp cleared, and the trailer marked as the
// auto-update program with the length field 74.
std::string AgentCopyBytes(std::string imageAndHeaders, Package::PackageTrailer trailer);

// The path of volume j (from 2): the first volume's path without a trailing
// ".001", a dot and j in three digits.
std::string VolumePath(const std::string& firstVolume, uint32_t j);

// What a read-through of a package sees, for listings.
struct VolumeSeen {
    uint32_t number = 0;  // from 1
    std::string path;
    bool programImage = false;
    int64_t logicalLength = 0;
    uint32_t computedChecksum = 0;
    uint32_t blocks = 0;  // header blocks included
};
struct FileBlockSeen {
    uint32_t volume = 0;
    std::string item0;  // item 0 of the file header as stored (with "*" and arguments)
    std::string name;   // the file name
    uint32_t dosDateTime = 0;
    uint64_t dataBytes = 0;    // file data in this block
    uint64_t packedBytes = 0;  // the block's length in the package (0 for an entry of a solid stream)
    bool stored = false;
    bool solid = false;  // an entry of a solid stream
};
struct SolidStreamSeen {
    uint32_t volume = 0;  // where the stream begins
    uint32_t number = 0;  // from 1
    uint32_t dictionary = 0;
    bool keepsDictionary = false;
    uint64_t unpackedBytes = 0, packedBytes = 0;
};
class PackageObserver {
public:
    virtual ~PackageObserver() = default;
    virtual void Volume(const VolumeSeen&, const Package::PackageTrailer&) {}
    virtual void FileBlock(const FileBlockSeen&) {}
    virtual void SolidStream(const SolidStreamSeen&) {}
    virtual void FileData(const std::string& name, const uint8_t* data, size_t n) {}
};

// Reads and inflates every block of every volume without writing anything.
struct VerifyReport {
    bool ok = false;
    std::string message;  // what is wrong and where
    uint32_t volumes = 0, blocks = 0, files = 0;
    uint64_t unpackedBytes = 0;
    std::string engineEntry;
};
VerifyReport VerifyPackage(const std::string& firstVolume, PackageObserver* observer = nullptr);
