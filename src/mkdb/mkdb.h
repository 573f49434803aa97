#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace linkcaster::mkdb {

// linkcaster-mkdb [--force] LIST OUT: builds a link database from a list of URL templates;
// linkcaster-mkdb --dump [--force] DB [LIST]: writes a link database's templates as such a list.
// `args` are the arguments after the program name; "-" as LIST reads `in` (--dump: writes `out`).
// Returns the exit code: 0 done, 1 an error (reported on `err`), 2 a usage error (usage on `err`).
int runMkdb(std::span<const std::string> args, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace linkcaster::mkdb
