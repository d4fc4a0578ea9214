// Files the stub makes for itself while it runs with administrator rights:
// folders only the user, Administrators and SYSTEM can enter, files that
// replace an old copy in one step, and reads with a size bound.
#pragma once

#include <cstdint>
#include <string>

namespace Files {

// Makes the folder, readable and writable only by the user, Administrators and
// SYSTEM. Fails when the name exists already: an existing folder is never
// taken over.
bool CreatePrivateFolder(const std::string& path);
// A new private folder "<base><number>"; empty when none could be made.
std::string CreateNumberedPrivateFolder(const std::string& base);

// Writes data to a new file beside path and renames it over path, so a reader
// sees the old file or the new one, never half of one. False (path untouched,
// nothing left behind) when any step fails.
bool ReplaceFileData(const std::string& path, const std::string& data);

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
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace Files
