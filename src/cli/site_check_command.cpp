#include "cli/site_check_command.h"

#include <string>
#include <vector>

#include "announce/indexnow.h"
#include "announce/site.h"
#include "announce/site_check.h"
#include "cli/output.h"
#include "cli/run_commands.h"
#include "console/text.h"
#include "outcome/reason.h"
#include "run/site_warnings.h"
#include "submit/modern/site_check.h"
#include "text/ascii.h"

namespace linkcaster {

namespace {

// What a fetch of the site check got.
std::string fetchWords(const SiteFetch& fetch) {
    if (fetch.failure) {
        return fetch.url + " did not answer: " + englishText(*fetch.failure);
    }
    return fetch.url + " answered status " + std::to_string(*fetch.status);
}

bool isSuccess(const SiteFetch& fetch) {
    return fetch.status && *fetch.status >= 200 && *fetch.status <= 299;
}

// What the noindex line of a page that does not say noindex adds: what was not read, and the
// crawlers that are told noindex on their own.
std::string noindexNotes(const SiteFetch& page) {
    std::string notes;
    if (page.cut) {
        notes += " in its first " + std::to_string(kMaxSitePage / (1024 * 1024)) +
                 " MiB, all that is read";
    }
    if (!page.noindexOnlyFor.empty()) {
        std::string crawlers;
        for (const auto& crawler : page.noindexOnlyFor) {
            crawlers += (crawlers.empty() ? "" : ", ") + crawler;
        }
        notes += "; X-Robots-Tag says noindex to " + crawlers + " only";
    }
    return notes;
}

// The report's lines, one a fetch and one for noindex.
std::vector<std::string> siteReportLines(const SiteReport& report, const announce::Site& site) {
    std::vector<std::string> lines;
    std::string home = "site: " + fetchWords(report.home);
    if (report.answered()) {
        const bool https = text::toLowerAscii(report.home.finalUrl).starts_with("https://");
        home += " at " + report.home.finalUrl + " (" + (https ? "https" : "not https") + ", host " +
                announce::hostOf(report.home.finalUrl) + ")";
    }
    lines.push_back(home);
    std::string robots = "robots.txt: " + fetchWords(report.robots);
    if (isSuccess(report.robots)) {
        robots += announce::robotsDisallowsAll(report.robots.body)
                      ? ": disallows everything for all agents"
                      : ": does not disallow everything";
    } else if (report.robots.status) {
        robots += ": no rules";
    }
    lines.push_back(robots);
    if (!report.answered()) {
        lines.push_back("noindex: unknown, the page did not answer");
    } else {
        const bool meta = announce::pageSaysNoindex(report.home.body);
        const bool header = report.home.noindexHeader;
        lines.push_back(meta && header ? "noindex: the page says noindex (meta robots and "
                                         "X-Robots-Tag)"
                        : meta         ? "noindex: the page says noindex (meta robots)"
                        : header       ? "noindex: the page says noindex (X-Robots-Tag)"
                                       : "noindex: the page does not say noindex");
        if (!meta && !header) {
            lines.back() += noindexNotes(report.home);
        }
    }
    if (report.keyFile) {
        const SiteFetch& key = *report.keyFile;
        std::string line = "key file: " + fetchWords(key);
        if (isSuccess(key)) {
            line += announce::keyFileMatches(key.body, site.indexNowKey)
                        ? ": holds the key"
                        : ": does not hold the key, it holds '" +
                              std::string(text::trim(key.body)).substr(0, 64) + "'";
        } else if (key.status) {
            line += ": does not hold the key";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int runCheckSite(const CliOptions& options, CliStreams streams, std::stop_token stop) {
    const std::string domain = options.domains.empty() ? std::string() : options.domains.front();
    const announce::Site site = announce::resolveSite(options.settings.site, domain);
    SiteReport report;
    try {
        if (const auto problems = settingsProblems(options.settings); !problems.empty()) {
            throw std::runtime_error(problems.front());
        }
        if (!domain.empty()) {
            checkDomain(domain);
        }
        report = checkSite(site, options.settings, stop);
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
    std::string text;
    for (const auto& line : siteReportLines(report, site)) {
        text += console::printable(line) + "\n";
    }
    if (const int code = writeAll(streams, text); code != 0) {
        return code;
    }
    // Said on standard error, and the exit status stays the report's, as scripts expect.
    if (const auto blocks = indexingBlocks(report, site); !blocks.empty()) {
        std::string why;
        for (const IndexingBlock block : blocks) {
            why += (why.empty() ? "" : "; ") + std::string(englishText(block));
        }
        streams.err << kProgramPrefix << "warning: the site forbids indexing: " << why << '\n'
                    << std::flush;
    }
    return report.answered() ? 0 : 1;
}

}  // namespace linkcaster
