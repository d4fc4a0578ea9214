// The user's ordinary rights, seen from an elevated process: what the user's
// unelevated programs may change, and how an elevated process starts a
// program with the ordinary rights again.
#pragma once

#include <string>

namespace Files {

// What the user's unelevated programs may do to a file or folder. An elevated
// process of an administrator under User Account Control carries a linked
// token: the same user with the ordinary rights, which every unelevated
// program of that user has. The path's security descriptor is checked
// against that token with AccessCheck.
enum class UserReach {
    None,       // the unelevated token may not write, delete or re-permit it
    Changes,    // it may (or the check could not be made: treated as may)
    NoSplitToken  // the process has no linked token: no unelevated program of the user runs beside it
};
UserReach UnelevatedUserReach(const std::string& path, bool folder, std::string* why = nullptr);

// The token of the user's shell (the desktop's explorer), which holds the
// user's ordinary rights: an elevated process's way to start a program
// unelevated. Taken only when the shell runs as the same user and is not
// elevated itself; Ready() tells, Why() says why not. Asking first lets a
// caller write nothing when nothing could be started as the user.
class ShellUserToken {
public:
    ShellUserToken();
    ~ShellUserToken();
    ShellUserToken(const ShellUserToken&) = delete;
    ShellUserToken& operator=(const ShellUserToken&) = delete;
    bool Ready() const { return token_ != nullptr; }
    const std::string& Why() const { return why_; }
    // Starts the program with the token; false, with the reason, when it
    // did not start (nothing was started then).
    bool Start(const std::string& path, const std::string& commandLine, bool visible, std::string& why);

private:
    void* token_ = nullptr;
    std::string why_;
};

}  // namespace Files
