// Writes the hostile link databases of hostile_link_database_test to a directory, for measuring
// a whole run of linkcaster-cli on them by hand (peak memory, time); with --small, versions of a
// few pages each, seeds for the query fuzzer's corpus. Built with the tests, never run as one.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/jet4_image.h"

namespace img = linkcaster::testing::jet4image;

namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout << file.string() << " (" << bytes.size() << " bytes)\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc == 3 && std::string(argv[2]) == "--small";
    if (argc != 2 && !small) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY [--small]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    if (small) {
        writeFile(dir / "shared_memo", img::sharedMemoFile(64 * 1024, 8 * 1024));
        writeFile(dir / "columns_300", img::wideTableFile(300, 1));
        return 0;
    }
    constexpr std::size_t kTenMegabytes = 10'000'000;
    writeFile(dir / "shared_memo_2mb.mdb", img::sharedMemoFile(2'300'000, 1 << 20));
    writeFile(dir / "shared_memo_10mb.mdb", img::sharedMemoFile(kTenMegabytes, 1 << 20));
    writeFile(dir / "columns_33747.mdb", img::wideTableFile(33'747, 2));
    writeFile(dir / "columns_33747_10mb.mdb",
              img::wideTableFile(33'747, kTenMegabytes / img::kPage - 250));
    writeFile(dir / "columns_255_10mb.mdb",
              img::wideTableFile(255, kTenMegabytes / img::kPage - 8));
    img::writeSparseLinkDatabase(dir / "sparse_2.3gb.mdb", 561'523, 3);
    std::cout << (dir / "sparse_2.3gb.mdb").string() << " (2.3 GB, sparse)\n";
    return 0;
}
