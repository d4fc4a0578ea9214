/*
 * Implements the failure record behind Result. A success is a null failure_ pointer, and each
 * failure owns one Failure on the heap, which a copy duplicates and a move hands over. Failed and
 * SystemFailed build that record. What, Code, Detail and Text fall back to an empty text or 0 on
 * success, and In rewraps a failure under a prefix.
 */
#include "util/Result.h"

namespace {
// An empty string that outlives every call, so What and Detail can return a reference on success
// too.
const std::string& Empty() {
    static const std::string empty;
    return empty;
}
}  // namespace

Result::Result(const Result& other) : failure_(other.failure_ ? new Failure(*other.failure_) : nullptr) {}

Result::~Result() { delete failure_; }

Result& Result::operator=(const Result& other) {
    // Copies into a temporary and then move-assigns it; the swap hands the old failure to the
    // temporary, whose destructor frees it.
    if (this != &other) *this = Result(other);
    return *this;
}

Result& Result::operator=(Result&& other) noexcept {
    // The swap leaves this Result's former failure in other, which frees it when it is destroyed.
    std::swap(failure_, other.failure_);
    return *this;
}

Result Result::Failed(std::string what) { return Failed(std::move(what), 0, std::string()); }

Result Result::Failed(std::string what, uint32_t code, std::string detail) {
    Result r;
    r.failure_ = new Failure{code, std::move(what), std::move(detail)};
    return r;
}

Result Result::SystemFailed(const char* what) {
    const uint32_t code = Sys::LastErrorCode();  // before anything can change it
    return Failed(what, code, Sys::ErrorText(code));
}

Result Result::SystemFailed(const std::string& subject, const char* what) {
    const uint32_t code = Sys::LastErrorCode();  // before anything can change it
    std::string detail = Sys::ErrorText(code);
    return Failed(subject + ": " + what, code, std::move(detail));
}

const std::string& Result::What() const { return failure_ ? failure_->what : Empty(); }
uint32_t Result::Code() const { return failure_ ? failure_->code : 0; }
const std::string& Result::Detail() const { return failure_ ? failure_->detail : Empty(); }

std::string Result::Text() const {
    if (!failure_) return std::string();
    // For example, what "a.dat: cannot be written" with detail "disk full" gives "a.dat: cannot be
    // written (disk full)".
    return failure_->detail.empty() ? failure_->what : failure_->what + " (" + failure_->detail + ")";
}

Result Result::In(const std::string& where) const {
    if (!failure_) return Result();
    // Code and detail are kept and only what gains the prefix; a success stays a success.
    return Failed(where + ": " + failure_->what, failure_->code, failure_->detail);
}
