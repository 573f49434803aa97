// The option table against what the user reads of it: the help, the man page and the README.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cli/cli_options.h"

namespace linkcaster {
namespace {

std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> tableOptions() {
    std::set<std::string> names;
    for (const auto& option : cliOptions()) {
        names.emplace(option.name);
    }
    return names;
}

bool isOptionChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Every "--name" in the text; a plain scan, as GCC warns about <regex> under the sanitizers.
std::set<std::string> optionTokens(const std::string& text) {
    std::set<std::string> tokens;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        std::size_t end = at + 2;
        if (end < text.size() && text[end] >= 'a' && text[end] <= 'z' &&
            (at == 0 || text[at - 1] != '-')) {
            while (end < text.size() && isOptionChar(text[end])) {
                ++end;
            }
            while (text[end - 1] == '-') {
                --end;
            }
            tokens.insert(text.substr(at, end - at));
        }
        at = end;
    }
    return tokens;
}

// The man page's options: groff writes each dash as \-.
std::set<std::string> manPageOptions() {
    std::string page = contentOf(LINKCASTER_SOURCE_DIR "/docs/man/linkcaster-cli.1");
    std::string plain;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (!(page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-')) {
            plain += page[i];
        }
    }
    return optionTokens(plain);
}

// The README's paragraph on the tool, "**The tool.**" up to the next paragraph of its tour: it
// lists every option.
std::set<std::string> readmeOptions() {
    std::istringstream readme(contentOf(LINKCASTER_SOURCE_DIR "/README.md"));
    std::string about;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("**")) {
            inside = line.starts_with("**The tool.**");
        }
        if (inside) {
            about += line + '\n';
        }
    }
    EXPECT_FALSE(about.empty()) << "the README has no paragraph **The tool.**";
    return optionTokens(about);
}

std::set<std::string> missingFrom(const std::set<std::string>& wanted,
                                  const std::set<std::string>& have) {
    std::set<std::string> missing;
    for (const auto& name : wanted) {
        if (!have.contains(name)) {
            missing.insert(name);
        }
    }
    return missing;
}

TEST(CliOptions, TheManPageNamesEveryOptionOfTheTableAndNoOther) {
    const auto table = tableOptions();
    const auto man = manPageOptions();
    EXPECT_THAT(missingFrom(table, man), ::testing::IsEmpty()) << "options the man page misses";
    EXPECT_THAT(missingFrom(man, table), ::testing::IsEmpty()) << "options only the man page has";
}

TEST(CliOptions, TheReadmeNamesEveryOptionOfTheTableAndNoOther) {
    const auto table = tableOptions();
    const auto readme = readmeOptions();
    EXPECT_THAT(missingFrom(table, readme), ::testing::IsEmpty()) << "options the README misses";
    EXPECT_THAT(missingFrom(readme, table), ::testing::IsEmpty()) << "options only the README has";
}

TEST(CliOptions, TheHelpListsEveryOptionOnceWithItsLimitsAndKeepsToEightyColumns) {
    const std::string& help = usageText();
    for (const auto& option : cliOptions()) {
        const std::string head =
            "\n  " + std::string(option.name) +
            (option.argument.empty() ? "" : " " + std::string(option.argument));
        // The head with the space after it, so that --verify is not taken for --verify-run.
        EXPECT_EQ(help.find(head + ' '), help.rfind(head + ' ')) << option.name;
        EXPECT_NE(help.find(head + ' '), std::string::npos) << option.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // The Chinese words take two columns each and three bytes; bytes overcount, never under.
        EXPECT_LE(line.size(), 79u + 8u) << line;
    }
    EXPECT_THAT(help, ::testing::HasSubstr("at most 16 MiB"));
    EXPECT_THAT(help, ::testing::HasSubstr("1 to 256"));
}

}  // namespace
}  // namespace linkcaster
