// How a call that can fail says so. A Result is either success or a failure
// that tells what failed and, when the system refused, the system's code and
// its text, both taken right after the refusing call: nothing done later
// (closing a file, serving the window, another call) can change them.
//
//   Result r = file.Write(p, n);
//   if (!r) Report(r.Text());     // "C:\x\a.dat: cannot be written (There is not enough space on the disk)"
//
// ResultOf<T> adds the value a call gives back when it succeeds.
//
// Success holds nothing (one null pointer), so the many calls that succeed
// cost no more than a bool; a failure keeps its texts on the heap.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class [[nodiscard]] Result {
public:
    Result() = default;  // success
    Result(const Result& other);
    Result(Result&& other) noexcept : failure_(other.failure_) { other.failure_ = nullptr; }
    Result& operator=(const Result& other);
    Result& operator=(Result&& other) noexcept;
    ~Result();

    // A failure with no system call behind it (damaged data, a refused
    // name), or one whose code the caller took itself; detail is shown in
    // parentheses behind what.
    static Result Failed(std::string what);
    static Result Failed(std::string what, uint32_t code, std::string detail = std::string());
    // A failure of the system call just made: its code (GetLastError on
    // Windows, errno natively) is taken before anything else, its text next,
    // and only then is the description put together ("subject: what").
    static Result SystemFailed(const char* what);
    static Result SystemFailed(const std::string& subject, const char* what);

    bool Ok() const { return !failure_; }
    explicit operator bool() const { return !failure_; }
    // What failed, e.g. "C:\x\a.dat: cannot be created"; empty on success.
    const std::string& What() const;
    // The system's code; 0 on success and for failures of no system call.
    uint32_t Code() const;
    // The system's text for the code (or the caller's detail); may be empty.
    const std::string& Detail() const;
    // What, with the detail in parentheses when there is one.
    std::string Text() const;
    // The same failure said of something larger: "where: what".
    Result In(const std::string& where) const;

private:
    struct Failure {
        uint32_t code;
        std::string what, detail;
    };
    Failure* failure_ = nullptr;
};

template <class T>
class [[nodiscard]] ResultOf : public Result {
public:
    ResultOf(T value) : value_(std::move(value)) {}  // NOLINT: a value is success
    ResultOf(Result failure) : Result(std::move(failure)) {}  // NOLINT: a failure passes on
    // The value; meaningful only on success.
    const T& Value() const { return value_; }

private:
    T value_{};
};

namespace Sys {
// The calling thread's last system error (GetLastError on Windows, errno natively).
uint32_t LastErrorCode();
// The system's text for a code, trimmed; "" for 0.
std::string ErrorText(uint32_t code);
}  // namespace Sys
