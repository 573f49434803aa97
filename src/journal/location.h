#pragma once

#include <filesystem>
#include <optional>

namespace linkcaster::journal {

// The user's journal: $XDG_STATE_HOME/linkcaster/journal.sqlite3 (the state home defaulting to
// ~/.local/state) on Linux, %LOCALAPPDATA%\Linkcaster\journal.sqlite3 on Windows. nullopt when
// the environment names no home to put it in.
std::optional<std::filesystem::path> defaultJournalFile();

}  // namespace linkcaster::journal
