// What the stub does when the C++ library meets a failure it would report
// with an exception.
//
// The stub is built without exceptions: none of its code catches one, so a
// throw could only end the program, and the machinery behind throwing (the
// exception classes, the unwinder, the tables) would make up most of the
// image. The library's failures are a request the program never makes (an
// index out of range, a string longer than the address space) or memory
// running out; both end the program here at once, with a line for the
// debug viewer and a fixed exit code, instead of unwinding.
//
// Linked into the stub only: the tools and the test programs keep the
// library's own throwing versions. Should the stub ever need a throwing
// entry that is missing here, the library's object that holds it comes in
// and the link fails on the names defined twice, which is the intended
// alarm.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "setup/SetupRun.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    OutputDebugStringA("KelpixStub: fatal: ");
    OutputDebugStringA(what ? what : "C++ library failure");
    OutputDebugStringA("\r\n");
    ExitProcess(Setup::kExitRuntimeFailure);
}

}  // namespace

// --- allocation: a failed allocation ends the program ------------------------
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    Fail("out of memory");
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// --- the library's reports of a misuse ---------------------------------------
namespace std {
void __throw_bad_exception() { Fail("bad exception"); }
void __throw_bad_alloc() { Fail("out of memory"); }
void __throw_bad_array_new_length() { Fail("bad array length"); }
void __throw_bad_cast() { Fail("bad cast"); }
void __throw_bad_typeid() { Fail("bad typeid"); }
void __throw_logic_error(const char* what) { Fail(what); }
void __throw_domain_error(const char* what) { Fail(what); }
void __throw_invalid_argument(const char* what) { Fail(what); }
void __throw_length_error(const char* what) { Fail(what); }
void __throw_out_of_range(const char* what) { Fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { Fail(what); }
void __throw_runtime_error(const char* what) { Fail(what); }
void __throw_range_error(const char* what) { Fail(what); }
void __throw_overflow_error(const char* what) { Fail(what); }
void __throw_underflow_error(const char* what) { Fail(what); }
void __throw_bad_function_call() { Fail("empty function called"); }
}  // namespace std
