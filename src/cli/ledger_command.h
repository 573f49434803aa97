#pragma once

#include "cli/journal_commands.h"
#include "formats/format.h"
#include "journal/journal.h"

namespace linkcaster {

// --ledger: every entry of the ledger, by endpoint and page. With `format` in that format (its
// header first); else one line each, tab-separated (none: -), or with `json` one JSON object.
void listLedger(journal::Journal& journal, const formats::Format* format, bool json,
                const Emit& emit);

}  // namespace linkcaster
