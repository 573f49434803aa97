// Replays kept inputs through a libFuzzer entry point, without libFuzzer: every file named and
// every file under each directory named, once, in name order. The target's own checks abort and
// a stray exception ends the program, so either fails the test that runs this.
#ifdef __linux__
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

#ifdef __linux__
// Far above what any input should need, as libFuzzer's -rss_limit_mb: an input that asks for
// more gets std::bad_alloc, which no target takes for a fine outcome. Not under a sanitizer,
// whose shadow memory needs more address space than any cap.
constexpr rlim_t kAddressSpaceLimit = rlim_t{4} << 30;

void capAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

long peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}
#else
void capAddressSpace() {}
long peakResidentMiB() {
    return -1;
}
#endif

std::vector<fs::path> inputsUnder(const std::vector<fs::path>& roots) {
    std::vector<fs::path> files;
    for (const fs::path& root : roots) {
        if (fs::is_directory(root)) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(root)) {
            files.push_back(root);
        } else {
            std::cerr << "no such corpus: " << root << '\n';
            return {};
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> files = inputsUnder({argv + 1, argv + argc});
    if (files.empty()) {
        std::cerr << "usage: " << argv[0] << " FILE|DIRECTORY... (with at least one input)\n";
        return 2;
    }
    capAddressSpace();
    auto slowest = std::chrono::steady_clock::duration::zero();
    fs::path slowestFile;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Named before it runs: if it brings the program down, the log says which it was.
        std::cout << "replaying " << file.string() << " (" << bytes.size() << " bytes)"
                  << std::endl;
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (const auto took = std::chrono::steady_clock::now() - start; took > slowest) {
            slowest = took;
            slowestFile = file;
        }
    }
    std::cout << files.size() << " inputs replayed; slowest " << slowestFile.filename().string()
              << " in " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
              << " ms";
    if (const long peak = peakResidentMiB(); peak >= 0) {
        std::cout << "; peak resident " << peak << " MiB";
    }
    std::cout << '\n';
    return 0;
}
