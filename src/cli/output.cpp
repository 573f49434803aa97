/*
 * Writes to standard output and standard error and turns failures into exit codes. writeAll joins
 * the two halves: writeOut gives an error number, and outputFailure makes a code and message of
 * it, an empty message meaning that nothing is said.
 */
#include "cli/output.h"

#include <cerrno>
#include <system_error>

#include "console/text.h"

namespace linkcaster {

std::pair<int, std::string> outputFailure(int error) {
    if (error == EPIPE) {
        return {kExitBrokenPipe, {}};
    }
    const std::string reason =
        error <= 0 ? "the write failed" : std::generic_category().message(error);
    return {1, std::string(kProgramPrefix) + "cannot write to standard output: " + reason};
}

int writeOut(std::ostream& out, std::string_view text) {
    // Cleared first, so that an older error is not taken for the reason this write failed.
    errno = 0;
    out << text << std::flush;
    return out ? 0 : (errno != 0 ? errno : -1);
}

int writeAll(CliStreams streams, std::string_view text) {
    if (const int error = writeOut(streams.out, text); error != 0) {
        const auto [code, message] = outputFailure(error);
        if (!message.empty()) {
            streams.err << message << '\n' << std::flush;
        }
        return code;
    }
    return 0;
}

int reportFailure(CliStreams streams, std::string_view message) {
    streams.err << kProgramPrefix << console::printable(message) << '\n' << std::flush;
    return 1;
}

void reportWarning(CliStreams streams, std::string_view message) {
    streams.err << kProgramPrefix << "warning: " << console::printable(message) << '\n'
                << std::flush;
}

}  // namespace linkcaster
