// libFuzzer target: any bytes as a package file. The reader, the verifier and
// the extractor must neither crash nor write outside their target folder.
//   cmake --preset native -B build/fuzz -DKELPIX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   build/fuzz/fuzz_package -max_total_time=60 tests/fuzz/corpus
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup/PackageInfo.h"
#include "setup/UnPack.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
    static const fs::path root = fs::temp_directory_path() / ("kelpix-fuzz-" + std::to_string(getpid()));
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = Root();
    fs::remove_all(root);
    fs::create_directories(root / "in");
    const std::string package = (root / "in" / "setup.exe").string();
    if (FILE* f = std::fopen(package.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    PackageInfo info(package);
    info.LanguageString("s1", "x");
    info.UpdateToken();
    VerifyPackage(package);
    ExtractInputs in;
    in.firstVolume = package;
    in.targetFolder = (root / "in" / "out").string();
    in.agentName = info.AgentName();
    QuietExtractHost host;
    ExtractPackage(in, host);
    // nothing may appear beside the package and its target folder
    for (const auto& e : fs::directory_iterator(root / "in"))
        if (e.path().filename() != "setup.exe" && e.path().filename() != "out") std::abort();
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename() != "in") std::abort();
    return 0;
}
