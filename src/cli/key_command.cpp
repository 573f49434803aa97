/*
 * Makes a new IndexNow key, puts it in a file and tells the user where to upload it. The
 * instructions are printed only after the commit, so they never name a file that was not written;
 * an exception on the way becomes a message and exit code 1.
 */
#include "cli/key_command.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "announce/new_key.h"
#include "announce/site.h"
#include "cli/output.h"
#include "console/output_file.h"
#include "console/text.h"
#include "text/utf8_path.h"

namespace linkcaster {

int runNewKey(const CliOptions& options, CliStreams streams) {
    std::vector<std::string> lines;
    try {
        const std::string key = announce::newIndexNowKey();
        const std::filesystem::path file =
            options.output ? *options.output : pathFromUtf8(key + ".txt");
        std::error_code error;
        // symlink_status looks at the link itself, so a dangling link counts as existing too.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, error)) &&
            !options.force) {
            throw std::runtime_error("'" + utf8FromPath(file) +
                                     "' exists; use --force to replace it");
        }
        console::OutputFile out(file);
        out.write(key + "\n");
        out.commit(options.force);
        const std::string& site = options.settings.site.url;
        // The address is built from the key whatever --output says: with --output a.txt it still
        // ends in the key and .txt.
        lines = {"key: " + key, "key file: " + utf8FromPath(file),
                 "upload it so that " +
                     (site.empty() ? std::string("SITE_URL/") + key + ".txt"
                                   : announce::joinUrl(site, key + ".txt")) +
                     " serves it, then run with --indexnow-key " + key};
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
    std::string text;
    for (const auto& line : lines) {
        text += console::printable(line) + "\n";
    }
    return writeAll(streams, text);
}

}  // namespace linkcaster
