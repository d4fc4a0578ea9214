// Files the stub makes for itself while it runs with administrator rights:
// folders only Administrators and SYSTEM can enter (and the user, when the
// stub is not elevated), held in place while they are used, files that
// replace an old copy in one step, and reads with a size bound.
#pragma once

#include <cstdint>
#include <string>

#include "util/Result.h"

namespace Files {

// True when the process runs with an elevated (full administrator) token.
bool Elevated();

// Makes the folder, readable and writable only by Administrators and SYSTEM,
// or by the user too (the agent's own folders), and lets it go at once. Fails
// when the name exists already: an existing folder is never taken over.
Result CreatePrivateFolder(const std::string& path, bool forAdministrators);
// The same for the process as it runs: for Administrators only when elevated.
Result CreatePrivateFolder(const std::string& path);
// The access such a folder gets, as SDDL: protected, Administrators and
// SYSTEM full, and the user's SID full when not for Administrators only.
std::string PrivateFolderSddl(bool forAdministrators, const std::string& userSid);

// Keeps a folder where it is: while held, nobody can rename, move or delete
// it (its files can still be made and removed).
class FolderHold {
public:
    FolderHold() = default;
    // Holds a folder that exists, opened by its name (a folder this process
    // did not make: the spanned restart's copy runs in its first level's).
    explicit FolderHold(const std::string& path);
    ~FolderHold() { Release(); }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    // Makes the private folder and holds it by the handle that made it, in
    // one call: Administrators and SYSTEM only when the process is elevated,
    // the user too when not. Fails when anything (a folder, a file, a link)
    // has the name already; nothing is held then.
    Result Create(const std::string& path);
    Result Create(const std::string& path, bool forAdministrators);
    // The folder's name still leads to the held folder itself, not through a
    // link and not to another folder put in its place. The failure says
    // "... the private folder was replaced after it was made".
    Result StillNamed() const;
    void Release();
    bool Held() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
};
// A new private folder "<base><number>", made and held by hold; when none
// could be made, the failure of the last try (its value is then empty).
ResultOf<std::string> CreateNumberedPrivateFolder(const std::string& base, FolderHold& hold);

// Writes data to a new file beside path and renames it over path, so a reader
// sees the old file or the new one, never half of one. When any step fails,
// path is untouched, nothing is left behind and the failure is that step's.
Result ReplaceFileData(const std::string& path, const std::string& data);

// Writes data to a file of that name that must not exist yet (a name
// somebody else made is never written into). False, nothing left, on failure.
bool WriteNewFile(const std::string& path, const std::string& data);

// Reads the whole file when it holds at most limit bytes. False for a missing
// or unreadable file and for one that is larger (nothing is read then).
bool ReadBounded(const std::string& path, uint64_t limit, std::string& data);

// A file held open for reading with writing and deleting denied to everybody
// else, from the check of its contents to the end of its use: what was
// checked is what is used.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    Result Open(const std::string& path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Reads exactly n bytes at offset through the held handle.
    bool ReadAt(uint64_t offset, void* buf, size_t n);
    void* Handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// The program's own file, held from the start of the run to its end: every
// read of it by its path goes through a handle reopened from the held one
// (ReOpenFile: the same file, whatever the path names by then), never through
// the path again.
void ReadHeldFileThrough(const std::string& path, void* heldHandle);
// A new read handle of the held file when path names it (held is true then;
// nullptr when it cannot be reopened); nullptr with held false for any other path.
void* ReopenHeldFile(const std::string& path, bool& held);
// Copies a file to target (replacing a file there), keeping its times; the
// held file is read through its handle.
Result CopyFileData(const std::string& source, const std::string& target);

}  // namespace Files
