#pragma once

#include <span>
#include <string>
#include <string_view>

#include "formats/format.h"
#include "journal/journal.h"

// What the journal gives back, as the tables every format writes.
namespace linkcaster::formats {

// A run's rows, every field of each: seq, template_id, template, address, ok, status,
// reason_code, reason_args, reason_detail, reason, final_url, ms, known_at.
std::span<const Column> runRowColumns();
std::vector<Field> runRowFields(const journal::JournalRow& row);
// The same of a run whose pages were checked, each row with its newest check's fields after
// those: link, anchor, links, indexable, blocked_by, canonical, verified_at (none for a row
// without a check).
std::span<const Column> checkedRunRowColumns();
std::vector<Field> checkedRunRowFields(const journal::JournalRow& row);

// Services, as --services --json names their fields: template, runs, last_class, last_success,
// dead_runs, state.
std::span<const Column> serviceColumns();
std::vector<Field> serviceFields(std::string_view templateText,
                                 const journal::ServiceHistory& history,
                                 journal::ServiceState state);

// The header and one line of those tables in `format`.
std::string runRowsHeader(const Format& format, bool checked = false);
std::string runRowLine(const Format& format, const journal::JournalRow& row, bool checked = false);
std::string servicesHeader(const Format& format);
std::string serviceLine(const Format& format, std::string_view templateText,
                        const journal::ServiceHistory& history, journal::ServiceState state);

}  // namespace linkcaster::formats
