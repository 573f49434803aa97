// Reads every table of arbitrary bytes. Only a FormatError may come out: any other exception,
// a crash, a sanitizer report, a hang or a runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/jet4/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace linkcaster::jet4;
    try {
        Reader reader = Reader::fromBytes(std::string(reinterpret_cast<const char*>(data), size));
        for (const auto& name : reader.tableNames()) {
            reader.readTable(name);
        }
    } catch (const FormatError&) {
    }
    return 0;
}
