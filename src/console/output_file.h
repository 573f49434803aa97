#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace linkcaster::console {

// A file written beside its target and put in its place only when complete, so that a full disk,
// an error or a stop leaves the target as it was and no piece of the new one: the tool's exports
// and linkcaster-mkdb's databases. Throws std::runtime_error with a message for the user.
class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    // Gives the file the permissions of the file it is to replace, and its owner and group as
    // far as this user may set them, so that a replaced file kept close is not opened up or
    // taken over. Nothing when there is no such file.
    void keepModeOfTarget();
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

}  // namespace linkcaster::console
