#include "formats/format.h"

#include <algorithm>

#include "formats/csv.h"
#include "formats/html.h"
#include "formats/json_lines.h"
#include "formats/markdown.h"
#include "text/ascii.h"
#include "text/utf8_path.h"

namespace linkcaster::formats {

namespace {

// A new format: its file pair, its header included above and its place here.
constexpr const Format* kFormats[] = {&kCsv, &kJsonLines, &kMarkdown, &kHtml};

}  // namespace

std::string noText() {
    return {};
}

std::span<const Format* const> allFormats() {
    return kFormats;
}

const Format& defaultFormat() {
    return *kFormats[0];
}

const Format* formatNamed(std::string_view name) {
    const auto* found = std::ranges::find(kFormats, name, &Format::name);
    return found == std::end(kFormats) ? nullptr : *found;
}

std::string formatNameList() {
    std::string out;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        if (i > 0) {
            out += i + 1 == std::size(kFormats) ? " or " : ", ";
        }
        out += kFormats[i]->name;
    }
    return out;
}

const Format& formatForFile(const std::filesystem::path& file) {
    const std::string extension = text::toLowerAscii(utf8FromPath(file.extension()));
    for (const Format* format : kFormats) {
        if (std::ranges::find(format->extensions, extension) != format->extensions.end()) {
            return *format;
        }
    }
    return defaultFormat();
}

}  // namespace linkcaster::formats
