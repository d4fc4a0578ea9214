// Reference for the web setup's download benchmark: a bare WinINet loop with
// 64 KiB reads written straight to a file, nothing else (no progress, no
// rate, no message pump). Prints "bytes=N ms=M".
// usage: bench_wininet URL OUTFILE
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_wininet URL OUTFILE\n");
        return 2;
    }
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return 1;
    HINTERNET url = InternetOpenUrlA(session, argv[1], nullptr, 0,
                                     INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!url) return 1;
    HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    std::vector<char> buf(65536);
    unsigned long long total = 0;
    DWORD got = 0;
    while (InternetReadFile(url, buf.data(), DWORD(buf.size()), &got) && got > 0) {
        DWORD written = 0;
        if (!WriteFile(out, buf.data(), got, &written, nullptr) || written != got) return 1;
        total += got;
    }
    CloseHandle(out);
    InternetCloseHandle(url);
    InternetCloseHandle(session);
    QueryPerformanceCounter(&t1);
    const double ms = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(freq.QuadPart);
    std::printf("bytes=%llu ms=%.1f\n", total, ms);
    return 0;
}
