// The whole query path of a run over arbitrary bytes as the link database: open the connection
// and the template query, count, read every row's p_url and id. Only a DatabaseError that says
// what is wrong may come out; any other exception, a crash, a sanitizer report, a hang or an input
// that takes more memory than the fuzzer's limit is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "db/link_database.h"
#include "db/template_query.h"

namespace {

// The database is a file, as a run's is: one per process, rewritten for each input.
class ScratchFile {
  public:
    ScratchFile()
        : path_(std::filesystem::temp_directory_path() /
                ("fuzz_link_query_" + std::to_string(std::random_device{}()) + ".mdb")) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) {
            std::abort();
        }
        return path_;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linkcaster;
    static ScratchFile scratch;
    LinkDatabase database(scratch.write(data, size));
    TemplateQuery query(database);
    try {
        query.setText(kTemplateQueryText);
        query.open();
        const std::int32_t count = query.recordCount();
        std::int32_t seen = 0;
        for (; !query.eof(); query.next()) {
            query.value("id");
            query.value("p_url");
            ++seen;
        }
        if (seen != count) {
            std::abort();
        }
    } catch (const DatabaseError& e) {
        const std::string_view message = e.what();
        if (message.size() < 8 || message.find("bad_alloc") != std::string_view::npos) {
            std::abort();
        }
    }
    return 0;
}
