#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/row_format.h"
#include "formats/format.h"
#include "formats/journal_tables.h"
#include "journal/journal.h"

namespace linkcaster {

// A run named on the command line: its id, or nullopt for the newest ("last").
using RunRef = std::optional<std::int64_t>;

// RUN as `option` was given it: a run id or "last". Throws console::UsageError.
RunRef parseRunRef(const std::string& option, const std::string& text);

// A journal command that cannot be carried out; the message is for the user.
class CommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Hands a piece of output on; false once the output takes no more, which ends the command.
using Emit = std::function<bool(std::string_view)>;

// The journal's file: `given` (--journal), else the user's. Throws CommandError when the
// environment names no home for it.
std::filesystem::path journalFile(const std::optional<std::filesystem::path>& given);

// The id `ref` names in `journal`. Throws CommandError when there is no such run.
std::int64_t resolveRun(journal::Journal& journal, RunRef ref);

// --list-runs: every run, oldest first, one line each (id, start, domain, mode, rows,
// succeeded, failed, state, and for a run whose recording stopped why; tab-separated, or one
// JSON object).
void listRuns(journal::Journal& journal, bool json, const Emit& emit);
// --show: the rows of run `id` as the run printed them.
void showRun(journal::Journal& journal, std::int64_t id, RowStyle style, const Emit& emit);
// --export: the rows of run `id` with every field, in `format`.
void exportRun(journal::Journal& journal, std::int64_t id, const formats::Format& format,
               const formats::RunRowForm& form, const Emit& emit);

}  // namespace linkcaster
