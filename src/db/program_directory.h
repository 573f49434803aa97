#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace linkcaster {

// The directory part of a path in code page 936, up to and including its last '\' or ':'.
// A byte that is the second byte of a double-byte character is no separator, so names with
// Chinese characters are cut correctly. Empty when the path holds no separator.
std::string directoryOfAnsiPath(std::string_view path);

// The directory of the running program file; the working directory plays no part.
std::filesystem::path programDirectory();

// The data directory of an installed program found from where the program lies: <prefix>/dataDir
// when programDir is <prefix>/binDir, so a moved installation still finds its data; empty when
// programDir does not end in binDir (a build tree, say) or dataDir is empty. An absolute dataDir
// is the answer wherever the program lies.
std::filesystem::path installedDataDirectory(const std::filesystem::path& programDir,
                                             const std::filesystem::path& binDir,
                                             const std::filesystem::path& dataDir);

// installedDataDirectory() of the running program for the directories this build installs into;
// empty for a build that installs its data beside the programs (Windows).
std::filesystem::path installedDataDirectory();

}  // namespace linkcaster
