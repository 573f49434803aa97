#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace linkcaster {

// A file written beside its target and put in its place only when complete, so that a full disk,
// an error or a stop leaves the target as it was and no piece of the new one. Throws
// std::runtime_error with a message for the user.
class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    // Puts the file in place of the target: replacing one only when `replace`, else refusing
    // a file that came there meanwhile.
    void commit(bool replace);

  private:
    [[noreturn]] void fail(int error);

    std::filesystem::path target_;
    std::filesystem::path path_;  // the file being written
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace linkcaster
