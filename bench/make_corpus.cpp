// Generates an installer-like corpus: a couple of thousand small text-like
// files, some medium ones and two large ones, with about 40% of all bytes
// incompressible (random). Deterministic for a given seed.
//
// usage: bench_make_corpus DIR [TOTAL_MB=200] [SEED=1]
//        bench_make_corpus --single DIR SIZE_MB    one file of random-ish data
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kWords[] = {"setup", "install", "file", "version", "config", "the", "of", "and", "data",
                              "window", "registry", "value", "key", "path", "program", "update", "error",
                              "user", "system", "license", "agreement", "shall", "software", "copy"};

std::string TextLike(std::mt19937_64& rng, size_t n) {
    std::string s;
    s.reserve(n + 16);
    std::uniform_int_distribution<int> w(0, int(sizeof kWords / sizeof kWords[0]) - 1), num(0, 99999), pick(0, 30);
    while (s.size() < n) {
        const int r = pick(rng);
        if (r == 0) s += "\r\n";
        else if (r == 1) s += std::to_string(num(rng)) + " ";
        else if (r == 2) s += "= ";
        else s += std::string(kWords[w(rng)]) + " ";
    }
    s.resize(n);
    return s;
}

std::string Random(std::mt19937_64& rng, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void Put(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.string().c_str(), "wb");
    if (!f) {
        std::perror(p.string().c_str());
        std::exit(1);
    }
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Mixed file: text with random stretches, `randomShare` of it random.
std::string Mixed(std::mt19937_64& rng, size_t n, double randomShare) {
    std::string out;
    out.reserve(n);
    const size_t chunk = 64 * 1024;
    std::uniform_real_distribution<double> u(0, 1);
    while (out.size() < n) {
        const size_t take = std::min(chunk, n - out.size());
        out += u(rng) < randomShare ? Random(rng, take) : TextLike(rng, take);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--single") == 0) {
        std::mt19937_64 rng(42);
        const uint64_t total = std::strtoull(argv[3], nullptr, 10) << 20;
        const fs::path file = fs::path(argv[2]) / "huge.bin";
        fs::create_directories(argv[2]);
        FILE* f = std::fopen(file.string().c_str(), "wb");
        for (uint64_t done = 0; done < total;) {
            const std::string piece = Mixed(rng, 4 << 20, 0.4);
            std::fwrite(piece.data(), 1, piece.size(), f);
            done += piece.size();
        }
        std::fclose(f);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_make_corpus DIR [TOTAL_MB] [SEED]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const double totalMb = argc > 2 ? std::atof(argv[2]) : 200.0;
    std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    const double scale = totalMb / 200.0;

    uint64_t bytes = 0, randomBytes = 0;
    // the setup engine the package starts
    Put(root / "Setup.exe", Mixed(rng, 300 * 1024, 0.5));
    bytes += 300 * 1024;
    // 2000 small text-like files, 1 to 40 KB (about 40 MB)
    std::uniform_int_distribution<size_t> small(1024, 40 * 1024);
    const int smallCount = int(2000 * scale);
    for (int i = 0; i < smallCount; ++i) {
        const size_t n = small(rng);
        Put(root / ("doc" + std::to_string(i % 20)) / ("file" + std::to_string(i) + ".txt"), TextLike(rng, n));
        bytes += n;
    }
    // 40 medium files of 1 to 2 MB, half text, half mixed (about 60 MB)
    std::uniform_int_distribution<size_t> medium(1 << 20, 2 << 20);
    const int mediumCount = int(40 * scale);
    for (int i = 0; i < mediumCount; ++i) {
        const size_t n = medium(rng);
        const double share = i % 2 ? 0.8 : 0.0;
        Put(root / "bin" / ("module" + std::to_string(i) + ".dll"), Mixed(rng, n, share));
        bytes += n;
        randomBytes += size_t(double(n) * share);
    }
    // two large files of 50 MB: an archive-like one (mostly random) and a data file
    const size_t large = size_t(50.0 * scale * (1 << 20));
    Put(root / "data" / "media.cab", Mixed(rng, large, 0.95));
    Put(root / "data" / "tables.dat", Mixed(rng, large, 0.25));
    bytes += 2 * large;
    randomBytes += size_t(double(large) * 1.2);
    std::printf("corpus: %s, %.1f MB in %d files, about %.0f%% incompressible\n", root.string().c_str(),
                double(bytes) / 1048576.0, smallCount + mediumCount + 2, 100.0 * double(randomBytes) / double(bytes));
    return 0;
}
