/*
 * Turns the command line into CliOptions and writes the help, both from one table. An entry of the
 * table holds an option's name, its argument's name, its help group and words, and the function
 * that stores its value. parseArguments looks options up there and lets those functions check
 * single values; the check functions then judge the options together, which has to wait until the
 * end because they may come in any order. Mistakes are thrown as UsageError. usageText goes
 * through the same table, one group at a time, and wraps the words to a fixed width.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <limits>

#include "announce/indexnow.h"
#include "announce/new_key.h"
#include "announce/site.h"
#include "announce/site_pages.h"
#include "announce/sitemap.h"
#include "console/usage_error.h"
#include "submit/modern/page_checker.h"
#include "submit/service_health.h"
#include "submit/submission_run.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

using console::UsageError;
using Command = CliOptions::Command;

// A whole number from `low` to `high` given to `option`.
int parseNumber(const std::string& option, const std::string& text, int low, int high,
                std::string_view unit) {
    int value = 0;
    // from_chars takes no leading space or plus sign, and reports a number too large for int
    // through ec. It stops quietly at the first character that is no digit, so `end` has to be
    // compared as well: for "12x" value is 12, but `end` points at the x and the text is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw UsageError(option + " wants a whole number of " + std::string(unit) + " from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
                         "'");
    }
    return value;
}

// A file name given to `option`; an empty variable in a script must not quietly mean a default.
std::filesystem::path fileOption(const std::string& option, const std::string& file) {
    if (file.empty()) {
        throw UsageError(option + " wants a file name, not an empty text");
    }
    return pathFromUtf8(file);
}

// Each command of the journal once, and none beside a run's domains.
void setCommand(CliOptions& options, const std::string& option, Command which) {
    // Run is the initial command and here also means that none was named yet. Once one is set, a
    // second is refused, even the same again: --show 3 --show 4 throws at the second --show rather
    // than letting the later one win.
    if (options.command != Command::Run) {
        throw UsageError(option +
                         " cannot go with another of --list-runs, --show, --export, --resume, "
                         "--retry-failed");
    }
    options.command = which;
}

// An option naming a RUN for the command `which`: the command once, and its run.
template <Command which>
void takeRun(CliOptions& options, const std::string& option, const std::string& run) {
    // The command is a template argument so that each instantiation is a plain function with the
    // parameters the table expects, and its address can stand in an entry. The command is set
    // first, so two commands are reported as such before the second one's run is looked at.
    setCommand(options, option, which);
    options.run = parseRunRef(option, run);
}

// "csv (CSV, the default), json (JSON lines) or md (Markdown)", as the formats' registry has them.
std::string formatsHelp() {
    // Built from the registry, so a new format appears in the help by itself. With three formats
    // the second is preceded by ", " and the last by " or ". The default is found by comparing
    // addresses, which works only while defaultFormat returns the very object that allFormats
    // points to.
    const auto all = formats::allFormats();
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            out += i + 1 == all.size() ? " or " : ", ";
        }
        out += std::string(all[i]->name) + " (" + all[i]->label;
        out += all[i] == &formats::defaultFormat() ? ", the default)" : ")";
    }
    return out;
}

// Used to put limits and defaults into the help. The words then quote the same constants that the
// entries' functions check against, and the two cannot drift apart when a constant changes.
std::string number(std::int64_t n) {
    return std::to_string(n);
}

// Settings as they are before an option touches them, kept only to be quoted as defaults in the
// help.
const RunSettings kDefaults{};

// The table; `o` is the options, `n` the option's name, `v` its argument.
std::vector<CliOption> makeTable() {
    using G = HelpGroup;
    using O = CliOptions;
    using S = const std::string;
    // Entries appear in the help in this order within their group. An empty second field marks an
    // option without an argument, for which parseArguments passes an empty text; otherwise the
    // field is the name the help shows for the argument. The functions of --help and --version do
    // nothing, as runCli answers both before the arguments are parsed; the two are here to be
    // listed.
    return {
        {"--db", "FILE", G::Run,
         "the link database (default: db1.mdb beside the program, else the one in an installed "
         "program's data directory)",
         [](O& o, S& n, S& v) { o.database = fileOption(n, v); }},
        {"--mode", "MODE", G::Run,
         "exact (the default): the program's own client, one request at a time, no https, no "
         "redirects; modern: https, redirects and many requests at once",
         [](O& o, S&, S& v) {
             // The name is looked up once and the settings are touched only when it is known, so a
             // misspelled mode ends in a usage error and not in a run with the default one.
             const auto mode = engineModeFromName(v);
             if (!mode) {
                 throw UsageError("--mode wants exact or modern, not '" + v + "'");
             }
             o.settings.mode = *mode;
         }},
        {"--timeout", "MS", G::Run,
         "exact: how long to wait for a connection or for data; modern: one budget for the whole "
         "row, redirects and a Retry-After wait included (default " +
             number(kDefaults.timeout.count()) + ", at most " +
             number(std::numeric_limits<int>::max()) + ")",
         [](O& o, S& n, S& v) {
             o.settings.timeout = std::chrono::milliseconds(
                 parseNumber(n, v, 1, std::numeric_limits<int>::max(), "milliseconds"));
         }},
        {"--parallel", "N", G::Run,
         "modern: requests in flight, " + number(kMinInFlight) + " to " + number(kMaxInFlight) +
             " (default " + number(kDefaults.inFlight) + ", " + number(perHostLimit(kDefaults)) +
             " a host)",
         [](O& o, S& n, S& v) {
             o.settings.inFlight = parseNumber(n, v, kMinInFlight, kMaxInFlight, "requests");
         }},
        {"--per-host", "N", G::Run,
         "modern: requests in flight to one host, 1 to the --parallel number (default " +
             number(kDefaultPerHost) + ", or fewer when fewer are in flight)",
         [](O& o, S& n, S& v) {
             // Checked against the highest --parallel there is, not the one given, because
             // --parallel may still follow further along the command line.
             o.settings.perHost = parseNumber(n, v, 1, kMaxInFlight, "requests");
         }},
        {"--max-redirects", "N", G::Run,
         "modern: redirects followed, 0 to " + number(kMaxRedirectsLimit) + " (default " +
             number(kDefaults.maxRedirects) + "); https to http is refused",
         [](O& o, S& n, S& v) {
             o.settings.maxRedirects = parseNumber(n, v, 0, kMaxRedirectsLimit, "redirects");
         }},
        {"--ca-file", "FILE", G::Run,
         "modern: PEM certificates trusted beside the system's (a regular file, at most " +
             number(kMaxCaFileMiB) + " MiB)",
         [](O& o, S& n, S& v) {
             // Called only to refuse an empty text; the path it returns is dropped, and the
             // setting keeps the text as it was typed.
             fileOption(n, v);
             o.settings.caFile = v;
         }},
        {"--proxy", "P", G::Run,
         "modern: none, env (the default: http_proxy, https_proxy and no_proxy) or a URL, "
         "http://HOST:PORT or socks5://HOST:PORT; the exact run never uses a proxy",
         [](O& o, S&, S& v) { setProxyFromSpelling(o.settings, v); }},
        {"--json", "", G::Run, "one JSON object a row instead of tab-separated text",
         [](O& o, S&, S&) { o.json = true; }},
        {"--verify", "", G::Run,
         "check each success row's page as soon as it succeeds, as --verify-run does, with a "
         "quarter of --parallel (at least one; with --domains-at-once, for all the domains) "
         "beside the run's own requests, which keep the rest; exact rows go out as ever, the "
         "checks on the modern client; each check is kept in the journal as it is made; --json "
         "rows gain \"verify\", --reason the link state, the summary the counts",
         [](O& o, S&, S&) { o.verify = true; }},
        {"--reason", "", G::Run,
         "two more fields: why the row failed, or the status it got, and the row's class (see "
         "below)",
         [](O& o, S&, S&) { o.reason = true; }},
        {"--dry-run", "", G::Run, "list the addresses the run would request; send nothing",
         [](O& o, S&, S&) { o.dryRun = true; }},
        {"--domains-at-once", "N", G::Run,
         "modern: run N of the domains at once, 1 to " + number(kMaxDomainsAtOnce) +
             ", through one scheduler: --parallel and --per-host count across them; each is a "
             "run of its own, and each row starts with its domain",
         [](O& o, S& n, S& v) {
             // The low end of 1 matters beyond the check itself: checkCommand takes a value above
             // 0 as the sign that the option was given.
             o.domainsAtOnce = parseNumber(n, v, 1, kMaxDomainsAtOnce, "domains");
         }},
        {"--domains", "FILE", G::Run,
         "more domains, one a line; blank lines and lines starting with # are skipped",
         [](O& o, S& n, S& v) { o.domainsFile = fileOption(n, v); }},
        {"--help", "", G::Run, "show this help", [](O&, S&, S&) {}},
        {"--version", "", G::Run, "show the version", [](O&, S&, S&) {}},
        // ---- Announcing ----
        {"--site-name", "NAME", G::Announce, "the site's name (default: the domain)",
         [](O& o, S&, S& v) { o.settings.site.name = v; }},
        {"--site-url", "URL", G::Announce, "the site's address (default: http://DOMAIN/)",
         [](O& o, S&, S& v) { o.settings.site.url = v; }},
        {"--feed", "URL", G::Announce, "the site's feed; websub: rows need it (default: none)",
         [](O& o, S&, S& v) { o.settings.site.feed = v; }},
        {"--indexnow-key", "KEY", G::Announce,
         "the IndexNow key, " + number(announce::kMinKeyLength) + " to " +
             number(announce::kMaxKeyLength) + " of a-z A-Z 0-9 -",
         [](O& o, S&, S& v) { o.settings.site.indexNowKey = v; }},
        {"--indexnow-key-location", "URL", G::Announce, "the key file (default: SITE_URL/KEY.txt)",
         [](O& o, S&, S& v) { o.settings.site.keyLocation = v; }},
        {"--urls", "FILE", G::Announce,
         "the page URLs announced to IndexNow, one a line (default: the site's sitemaps, see "
         "--sitemap)",
         [](O& o, S& n, S& v) { o.urlsFile = fileOption(n, v); }},
        {"--sitemap", "URL", G::Announce,
         "a sitemap, sitemap index, text sitemap, RSS or Atom feed (gzip too) to take the pages "
         "from, instead of those robots.txt names, else SITE_URL/sitemap.xml; again for more. "
         "A file is read up to " +
             number(announce::kMaxSitemapUrls) + " URLs and " + number(announce::kMaxSitemapMiB) +
             " MiB, a run up to " + number(announce::kMaxSitemapFiles) + " files and " +
             number(announce::kMaxSitePages) + " pages",
         [](O& o, S&, S& v) { o.settings.site.sitemaps.push_back(v); }},
        {"--all", "", G::Announce,
         "send every page and ping, changed or not (a page taken less than " +
             number(announce::kIndexNowResubmitWait.count()) + " minutes ago aside)",
         [](O& o, S&, S&) { o.settings.announceAll = true; }},
        {"--changed-by", "WHAT", G::Announce,
         "content: fetch and hash each page whose sitemap gives no lastmod, to tell whether it "
         "changed",
         [](O& o, S& n, S& v) {
             // A single word is accepted today, yet it has to be spelled out, so --changed-by with
             // something else is refused instead of being taken for content.
             if (v != "content") {
                 throw UsageError(n + " wants content, not '" + v + "'");
             }
             o.settings.changedByContent = true;
         }},
        {"--indexnow-new-key", "", G::Announce,
         "make a key of " + number(announce::kNewKeyLength) +
             " a-z 0-9 from the system's random source and write its key file, KEY.txt here "
             "or --output FILE, to upload to the site",
         [](O& o, S&, S&) { o.newKey = true; }},
        {"--skip-key-check", "", G::Announce,
         "post to IndexNow without fetching the key file first",
         [](O& o, S&, S&) { o.settings.skipKeyCheck = true; }},
        {"--check-site", "", G::Announce,
         "fetch the site URL, robots.txt and the key file, and say what they show, one line "
         "each; send nothing to any service; exit 0 when the site answered, 1 when not",
         [](O& o, S&, S&) { o.checkSite = true; }},
        // ---- The journal ----
        {"--journal", "FILE", G::Journal, "keep it in FILE instead",
         [](O& o, S& n, S& v) { o.journal = fileOption(n, v); }},
        {"--no-journal", "", G::Journal, "keep none of these runs",
         [](O& o, S&, S&) { o.noJournal = true; }},
        {"--list-runs", "", G::Journal,
         "the runs, oldest first: id, start (UTC), domain, mode, rows, succeeded, failed, "
         "skipped, state, and for a run whose results were not all recorded why (--json: one "
         "object each)",
         [](O& o, S& n, S&) { setCommand(o, n, Command::ListRuns); }},
        {"--show", "RUN", G::Journal, "the rows of RUN as the run printed them (--json, --reason)",
         &takeRun<Command::Show>},
        {"--export", "RUN", G::Journal,
         "every field of RUN's rows (and its pages' newest checks, when it has them), as "
         "--format " +
             formatsHelp() +
             "; html: one self-contained report (the funnel sent, 成功, page with a link, "
             "followed, indexable; the classes; the rows); to --output FILE or standard output",
         &takeRun<Command::Export>},
        {"--ledger", "", G::Journal,
         "what each endpoint was sent of each page: endpoint, page, first and last submission "
         "(UTC), last status, attempts, the lastmod or hash sent, last accepted (UTC), its "
         "status (--json, or --format and --output as --export)",
         [](O& o, S& n, S&) { setCommand(o, n, Command::Ledger); }},
        {"--format", "FORMAT", G::Journal,
         "with --export or --ledger: " + formats::formatNameList(),
         [](O& o, S&, S& v) {
             // The result of the lookup is stored before it is tested. That does no harm, as the
             // throw below ends parseArguments and its half-filled options are discarded.
             o.format = formats::formatNamed(v);
             if (!o.format) {
                 throw UsageError("--format wants " + formats::formatNameList() + ", not '" + v +
                                  "'");
             }
         }},
        {"--bom", "", G::Journal,
         "with --export: begin CSV with a UTF-8 byte order mark, by which a spreadsheet on a "
         "Chinese Windows reads it as UTF-8",
         [](O& o, S&, S&) { o.byteOrderMark = true; }},
        {"--header-language", "LANG", G::Journal,
         "with --export: en (the default) or zh: Chinese headers in CSV and Markdown, and the "
         "class after ok, as the window exports",
         [](O& o, S&, S& v) {
             if (v == "zh") {
                 o.headerLanguage = formats::HeaderLanguage::Chinese;
             } else if (v == "en") {
                 // Set although English is the default, so that the last of several
                 // --header-language options wins: zh followed by en exports English headers.
                 o.headerLanguage = formats::HeaderLanguage::English;
             } else {
                 throw UsageError("--header-language wants en or zh, not '" + v + "'");
             }
         }},
        {"--output", "FILE", G::Journal,
         "with --export, --ledger or --indexnow-new-key: write to FILE, a new file (never the "
         "journal or the link database), "
         "complete or not at all",
         [](O& o, S& n, S& v) { o.output = fileOption(n, v); }},
        {"--force", "", G::Journal,
         "with --output: replace FILE when it exists; with --resume: send the rows of a run "
         "whose results were not all recorded, which may have been sent already",
         [](O& o, S&, S&) { o.force = true; }},
        {"--resume", "RUN", G::Journal,
         "send the rows of RUN that have no result yet, into RUN, with its recorded addresses and "
         "settings",
         &takeRun<Command::Resume>},
        {"--retry-failed", "RUN", G::Journal,
         "a new run, linked to RUN, of RUN's failed rows, with their recorded addresses and RUN's "
         "settings",
         &takeRun<Command::RetryFailed>},
        {"--verify-run", "RUN", G::Journal,
         "fetch the page of each success row of RUN again (GET rows; --parallel at once, up to " +
             number(static_cast<std::int64_t>(kMaxCheckedPage >> 20)) +
             " MiB each) and say what it gives the domain: followed, ugc, sponsored, nofollow, "
             "mention, script, none or unchecked (--reason: why; --json: the row's \"verify\" "
             "with anchor, links, indexable, blocked_by, canonical, verified_at); the journal "
             "keeps every check, --show the newest",
         &takeRun<Command::VerifyRun>},
        {"--services", "", G::Journal,
         "every template of the link database (--db) with what the journal knows of it: runs, "
         "last class, last success (UTC), dead runs in a row, state: healthy, failing, dead (dead "
         "in each of its last N runs), useless (its page checked in each of its last N runs, "
         "never with a link) or new; then the runs that checked its page, the last link state "
         "and the followed rate, as followed runs/checked runs (--json: one object each)",
         [](O& o, S& n, S&) { setCommand(o, n, Command::Services); }},
        {"--quarantine-after", "N", G::Journal,
         "a template dead in each of its last N runs is not sent: its row is skipped, with the "
         "reason; --services calls it dead; N is 1 to " +
             number(kMaxDeadAfter) +
             ". Runs send every template without it; --services takes N as " +
             number(kDefaultDeadAfter) +
             " without it, and a run's summary line says how many are dead in each of their last " +
             number(kDefaultDeadAfter),
         [](O& o, S& n, S& v) { o.deadAfter = parseNumber(n, v, 1, kMaxDeadAfter, "runs"); }},
        {"--include-quarantined", "", G::Journal, "with --quarantine-after: send them anyway",
         [](O& o, S&, S&) { o.includeQuarantined = true; }},
        {"--cooldown", "MINUTES", G::Journal,
         "a template that succeeded for the domain less than MINUTES ago (1 to " +
             number(kMaxCooldownMinutes) +
             ") is not sent: its row is skipped with the time it last succeeded",
         [](O& o, S& n, S& v) {
             // Stored as minutes, so the unit goes with the value and cannot be mistaken later on.
             o.cooldown =
                 std::chrono::minutes(parseNumber(n, v, 1, kMaxCooldownMinutes, "minutes"));
         }},
    };
}

// Matches the whole name: neither a shortened --verif nor --mode=modern is found, and both end as
// unknown options. The pointer returned refers to the table that cliOptions keeps for the life of
// the program, so the caller may hold on to it.
const CliOption* findOption(std::string_view name) {
    for (const auto& option : cliOptions()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// ---- How the options go together ----

void checkSiteCheck(const CliOptions& options) {
    // --check-site is a flag and sets no command, so a command other than Run means that one was
    // named beside it. More than one domain is refused too, as the check looks at a single site.
    if (options.command != Command::Run || options.dryRun || options.domainsFile ||
        options.domains.size() > 1) {
        throw UsageError("--check-site takes one DOMAIN and goes with no other command");
    }
    // Either is enough, since the site's address can be given outright or made from the domain.
    if (options.domains.empty() && options.settings.site.url.empty()) {
        throw UsageError("--check-site needs a DOMAIN or --site-url");
    }
}

void checkJournalOptions(const CliOptions& options) {
    if (options.journal && options.noJournal) {
        throw UsageError("--journal and --no-journal cannot go together");
    }
    // Export and Ledger are the two commands that write in a chosen format or to a file; the test
    // below lets --format and --output pass with them.
    const bool exports = options.command == Command::Export || options.command == Command::Ledger;
    // The last term is the one exception: --output may also name the key file of
    // --indexnow-new-key. It lets a --format given beside that --output through as well, which is
    // why checkNewKey tests for --format before it calls this function.
    if ((options.format || options.output) && !exports && !(options.output && options.newKey)) {
        // When both were given the message names --format, so the user is told of one option at a
        // time.
        throw UsageError(std::string(options.format ? "--format" : "--output") +
                         " goes with --export only, or with --ledger");
    }
    // Both options shape an export's text and mean nothing for the ledger, so this test is
    // narrower than the one above and wants Export itself.
    if ((options.byteOrderMark || options.headerLanguage != formats::HeaderLanguage::English) &&
        options.command != Command::Export) {
        throw UsageError(std::string(options.byteOrderMark ? "--bom" : "--header-language") +
                         " goes with --export only");
    }
    // --force has two meanings, replacing an existing output file and sending the unrecorded rows
    // of a resumed run. Without either it would have no effect, and it is refused rather than
    // ignored.
    if (options.force && !options.output && options.command != Command::Resume) {
        throw UsageError("--force goes with --output or --resume only");
    }
    // A run uses the number to skip templates and --services to call them dead, so these two
    // commands take it. Since --check-site and --indexnow-new-key also leave the command at Run,
    // this test does not tell them from a run.
    if (options.deadAfter && options.command != Command::Services &&
        options.command != Command::Run) {
        throw UsageError("--quarantine-after goes with a run or --services only");
    }
    if (options.cooldown && options.command != Command::Run) {
        throw UsageError("--cooldown goes with a run only");
    }
    // The option lifts a quarantine that exists only when --quarantine-after set one.
    if (options.includeQuarantined && !options.deadAfter) {
        throw UsageError("--include-quarantined goes with --quarantine-after only");
    }
}

void checkNewKey(const CliOptions& options) {
    // Like --check-site this is a flag that leaves the command at Run. DOMAIN arguments are
    // refused because the key is made without regard to a site; only --output may say where it
    // goes.
    if (options.command != Command::Run || options.dryRun || options.domainsFile ||
        !options.domains.empty() || options.format) {
        throw UsageError("--indexnow-new-key takes no DOMAIN and goes with no other command");
    }
    // Settles what is left, such as --force without --output, by the same rules as for the other
    // commands.
    checkJournalOptions(options);
}

void checkCommand(const CliOptions& options) {
    // The first half is for commands that work on the journal, the second for a run. The return at
    // the end of this block keeps the demand for a DOMAIN away from the former.
    if (options.command != Command::Run) {
        if (options.verify) {
            throw UsageError("--verify goes with a run only (--verify-run RUN checks a past one)");
        }
        if (!options.domains.empty() || options.domainsFile || options.dryRun) {
            throw UsageError(
                "--list-runs, --show, --export, --resume, --retry-failed, --services and --ledger "
                "take no DOMAIN");
        }
        // Without a journal these commands would have nothing to read, so the contradiction is
        // refused here and not met later as an empty answer.
        if (options.noJournal) {
            throw UsageError(
                "--list-runs, --show, --export, --resume, --retry-failed, --services and --ledger "
                "use the journal: not with --no-journal");
        }
        return;
    }
    // A file of domains is enough by itself. Its contents are not read here, so an empty file
    // passes this test.
    if (options.domains.empty() && !options.domainsFile) {
        throw UsageError("DOMAIN is missing");
    }
    if (options.verify && options.dryRun) {
        throw UsageError("--verify checks pages that were sent: not with --dry-run");
    }
    // Running domains side by side needs the modern engine. Because the mode may come after this
    // option on the command line, the two can only be compared once everything has been read.
    if (options.domainsAtOnce > 0 &&
        (options.settings.mode != EngineMode::Modern || options.dryRun)) {
        throw UsageError("--domains-at-once goes with --mode modern only, and not with --dry-run");
    }
}

// ---- The help ----

constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpIndent = 21;  // where an option's words start

// `words` appended to `out` in lines of at most kHelpWidth, the first going on from `column`,
// the others starting at `indent`.
void appendWrapped(std::string& out, std::string_view words, std::size_t column,
                   std::size_t indent) {
    bool first = true;
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        // The 1 is the space before the word. At column 75 a word of three bytes just fits, 75 + 1
        // + 3 = 79, while one of four makes 80 and moves to the next line. The first word is never
        // moved, and a word longer than a whole line is not split but stands alone, past the
        // width.
        if (!first && column + 1 + word.size() > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        // Counts bytes, not characters, so a line holding 成功, two characters of three bytes each,
        // is counted longer than it looks and may break a little early.
        column += word.size();
        first = false;
    }
    out += '\n';
}

void appendParagraph(std::string& out, std::string_view text) {
    appendWrapped(out, text, 0, 0);
}

void appendOptions(std::string& out, HelpGroup group) {
    // Goes through the whole table for each group and skips the rest, so entries of different
    // groups could be mixed in the table without changing the help.
    for (const auto& option : cliOptions()) {
        if (option.group != group) {
            continue;
        }
        // Appended rather than joined with +, which GCC 12 at -O3 misreads as an overlapping copy.
        std::string head = "  ";
        head += option.name;
        if (!option.argument.empty()) {
            head += ' ';
            head += option.argument;
        }
        // Pads to column 21 but leaves at least two spaces. "  --mode MODE" has 13 characters and
        // gets 8 more. "  --max-redirects N" has 19 and gets 2, which just reaches the column. "
        // --indexnow-key KEY" has 20, so the test fails and two spaces put its words at 22.
        head += head.size() + 1 < kHelpIndent ? std::string(kHelpIndent - head.size(), ' ') : "  ";
        out += head;
        // The real length of the head is passed as the starting column, so that after a long head
        // the first line is still wrapped at the right place. The lines after it start at
        // kHelpIndent whatever the head's length.
        appendWrapped(out, option.help, head.size(), kHelpIndent);
    }
}

std::string makeUsage() {
    // These lines are laid out by hand with their own line ends and do not go through
    // appendWrapped.
    std::string out =
        "Usage: linkcaster-cli [OPTIONS] DOMAIN...\n"
        "       linkcaster-cli [SITE OPTIONS] --check-site [DOMAIN]\n"
        "       linkcaster-cli [--journal FILE] --list-runs | --show RUN | --export RUN\n"
        "       linkcaster-cli [--journal FILE] --resume RUN | --retry-failed RUN\n"
        "       linkcaster-cli [--journal FILE] --ledger [--json | --format F] [--output FILE]\n"
        "       linkcaster-cli [--site-url URL] --indexnow-new-key [--output FILE]\n";
    appendParagraph(out,
                    "Announces each DOMAIN to every web service in the link database, one run a "
                    "domain, one after the other.");
    out += '\n';
    appendOptions(out, HelpGroup::Run);
    out += '\n';
    // The limits in this paragraph come from the constants of the announce code and are joined
    // before wrapping, so a number with more digits moves the line breaks by itself.
    appendParagraph(
        out,
        "A template may announce otherwise than by a GET, in the modern run only (the exact "
        "run fails such rows): xmlrpc:URL posts weblogUpdates.extendedPing (then "
        "weblogUpdates.ping after a fault) to URL; websub:URL tells the hub at URL that the "
        "feed was published; indexnow:URL posts the site's page URLs to the IndexNow "
        "endpoint URL, at most " +
            number(announce::kMaxIndexNowUrls) +
            " a request, once the key file was found to hold the key. A URL submitted to "
            "IndexNow less than " +
            number(announce::kIndexNowResubmitWait.count()) +
            " minutes ago (the journal says) is left out. Endpoints their operators retired "
            "(the old sitemap pings) are not contacted: their rows are skipped.");
    appendOptions(out, HelpGroup::Announce);
    out += '\n';
    appendParagraph(out,
                    "The journal keeps every run and its rows, in "
                    "$XDG_STATE_HOME/linkcaster/journal.sqlite3 (~/.local/state/... by default; "
                    "%LOCALAPPDATA%\\Linkcaster\\journal.sqlite3 on Windows).");
    appendOptions(out, HelpGroup::Journal);
    appendParagraph(
        out,
        "RUN is a run id, or last for the newest. A server (host and port) that answers a "
        "modern run's request with 429 or 503 and Retry-After (seconds or an HTTP date; at "
        "most " +
            number(kMaxHold.count()) +
            " hours) is held until then: in the run its other rows wait when that is within "
            "the time-out (at most " +
            number(kMaxRetryAfter.count()) +
            " s) or are skipped with the time, and the modern runs after it skip its rows "
            "until then.");
    out += '\n';
    // The doubled backslashes are C++ escapes: four in the source print as two, and two before a t
    // print as \t, which is what the rows themselves contain.
    appendParagraph(
        out,
        "Rows go to standard output in the order of the templates, each as soon as every "
        "row before it is known, one line of fields separated by tabs: number, address, 成功 "
        "or 失败. JSON rows hold seq, address, ok, status (when a status line was read), "
        "class, reason, final_url (where the last request went) and ms. A row's class says "
        "what it tells of the service: ok (2xx but 202), pending (202), rejected (other "
        "4xx), throttled (429; 503 with Retry-After), dead (404, 410, name not found, "
        "refused, no route), timeout, error (other 5xx, TLS, malformed responses, anything "
        "else) or skipped (not sent); 成功 and 失败 keep their meaning beside it. In an "
        "address or a reason a backslash is written \\\\, a tab \\t, a line feed \\n, a "
        "carriage return \\r and each byte of any other control character, or of a "
        "character that turns or breaks a line unseen (U+061C, U+200E, U+200F, U+2028, "
        "U+2029, U+202A to U+202E, U+2066 to U+2069, U+FEFF), \\xHH, so that every row is "
        "one line that reads as it is stored; bytes that are not UTF-8 become U+FFFD, in "
        "JSON too. --dry-run writes number and address only. After the completion message one line "
        "on standard error "
        "counts the rows that succeeded and failed and names the commonest reasons (and, "
        "after indexnow: rows, the site's pages new, changed, unchanged and left out); with "
        "several domains, it names the domain.");
    out += '\n';
    // The exit codes named here are a promise to scripts, so this text has to change along with
    // the code that returns them: runCli gives the 2 of a usage error, and cli.h holds 130 and
    // 141.
    appendParagraph(
        out,
        "Ctrl-C stops the run at once; a second Ctrl-C ends the program without waiting. "
        "Exit status: 0 when every run completed, 1 when the link database cannot be read, "
        "standard output cannot be written, the modern run cannot start or the journal is "
        "not one this program can use, 2 on a usage error, 130 when stopped, 141 when "
        "standard output is a pipe that was closed. A journal that cannot be written only "
        "gives a warning.");
    return out;
}

}  // namespace

std::span<const CliOption> cliOptions() {
    // Built on the first call and kept until the program ends, so the span, and the pointers
    // findOption takes from it, stay valid. Later calls return the same table.
    static const std::vector<CliOption> table = makeTable();
    return table;
}

const std::string& usageText() {
    // Making the text calls cliOptions, so the table is built first. makeTable must therefore not
    // call usageText, or the two first calls would wait on each other's unfinished static.
    static const std::string usage = makeUsage();
    return usage;
}

CliOptions parseArguments(std::span<const std::string> args) {
    CliOptions options;
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The first "--" is dropped and turns the rest into domains, so a domain may begin with a
        // dash. A second "--" is then a domain like the others.
        if (!onlyOperands && arg == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
            const CliOption* option = findOption(arg);
            // An unknown option stops the parsing at once. As values are checked in the same pass,
            // the mistake furthest left is the one reported.
            if (option == nullptr) {
                throw UsageError("unknown option " + arg);
            }
            if (option->argument.empty()) {
                // The function gets the option's name as typed and an empty value; flags ignore
                // the value, and the commands among them use the name for their error message.
                option->take(options, arg, {});
            } else if (i + 1 >= args.size()) {
                throw UsageError(arg + " wants a value");
            } else {
                // Takes the next argument whatever it looks like and moves `i` past it, so that it
                // is not read again as an option or a domain. In --site-name -x the name becomes
                // "-x".
                option->take(options, arg, args[++i]);
            }
        } else if (arg.empty()) {
            // Nothing at all is refused here; what a domain holds is judged before it runs.
            throw UsageError(std::string(kEmptyDomainPrompt));
        } else {
            // Reached by a lone "-" too, since an option needs at least two characters. Domains
            // and options may alternate, and the domains keep their order.
            options.domains.push_back(arg);
        }
    }
    // Judged after the loop, when the site's fields are complete, and before the special cases
    // below, so that --check-site is held to it as well. Only the first problem is reported.
    if (const auto problems = announce::siteProblems(options.settings.site); !problems.empty()) {
        throw UsageError(problems.front());
    }
    // This and newKey return early because checkCommand would ask both for a DOMAIN, which
    // --check-site can do without and --indexnow-new-key refuses. runCommand tests the two flags
    // in the same order.
    if (options.checkSite) {
        checkSiteCheck(options);
        return options;
    }
    if (options.newKey) {
        checkNewKey(options);
        return options;
    }
    checkJournalOptions(options);
    checkCommand(options);
    return options;
}

}  // namespace linkcaster
