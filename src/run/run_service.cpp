/*
 * Puts a run together around its journal: opens the journal, reads the site where a template calls
 * for it, makes the engine's options and hands the whole to runJournaled or runRecorded. Both
 * runNew and sendRecorded go through announcingOptions, which fills an AnnounceContext from the
 * journal and the site before the options are made from it. A recorded run has to come from
 * prepareRecorded before sendRecorded can take it. A null journal is an ordinary state for runNew
 * and announcingOptions, since openRunJournal gives one whenever it has warned instead of
 * throwing. No state is kept here between calls.
 */
#include "run/run_service.h"

#include <utility>

#include "announce/indexnow.h"
#include "announce/registry.h"
#include "db/link_database.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "run/site_reading.h"
#include "submit/modern/page_fetch.h"
#include "submit/service_health.h"

namespace linkcaster {

namespace {

// The journal's part of a warning, as the journal's own code reports it.
journal::RunRecorder::Warn journalWarn(const RunWarn& warn) {
    // The callback is captured by copy because the returned function outlives this call and may
    // outlive the caller's object.
    return [warn](const std::string& message) {
        warn({RunWarning::Kind::JournalUnavailable, message});
    };
}

}  // namespace

journal::UpgradeWait upgradeWarn(const RunWarn& warn) {
    return [warn](const std::string& message) {
        warn({RunWarning::Kind::JournalUpgrading, message});
    };
}

std::unique_ptr<journal::Journal> openRunJournal(const std::optional<std::filesystem::path>& file,
                                                 const RunWarn& warn, ForeignJournal foreign,
                                                 std::stop_token stop) {
    if (!file) {
        warn({RunWarning::Kind::JournalUnavailable,
              "no journal: the environment names no home for it (HOME); runs are not recorded"});
        return nullptr;
    }
    try {
        return std::make_unique<journal::Journal>(*file, journal::Journal::Access::Write,
                                                  upgradeWarn(warn), stop);
    } catch (const journal::RefusedError& e) {
        // A refusal is handled apart from other failures since it alone may go on to the caller;
        // under ForeignJournal::Warn it ends as they do, with a warning and null.
        if (foreign == ForeignJournal::Refuse) {
            throw;
        }
        warn({RunWarning::Kind::JournalUnavailable,
              std::string(e.what()) + "; runs are not recorded"});
    } catch (const std::exception& e) {
        if (!stop.stop_requested()) {  // else the run ends before it would record anything
            warn({RunWarning::Kind::JournalUnavailable,
                  std::string(e.what()) + "; runs are not recorded"});
        }
    }
    return nullptr;
}

namespace {

// What the run reads of the site before its rows; nothing in a build that cannot fetch.
void readSiteInto(AnnounceContext& context, const RunSettings& settings, journal::Journal* journal,
                  const RunWarn& warn, std::stop_token stop) {
    // With neither a key nor a feed in the settings there is nothing to read, so no fetcher is
    // made and the context stays as it came.
    const bool announces = !settings.site.indexNowKey.empty() || !settings.site.feed.empty();
    if (settings.mode != EngineMode::Modern || !announces) {
        return;
    }
    // An optional lets the making alone stand inside the try while the fetcher lives on for the
    // lambda below, which holds it by reference.
    std::optional<SiteFetcher> fetcher;
    try {
        fetcher.emplace(settings, stop);
    } catch (const std::exception&) {
        return;  // the engine says what is missing
    }
    const SiteRead read = readSite(
        settings, context.domain, journal,
        [&](const std::string& url, std::size_t limit) { return fetcher->fetch(url, limit); },
        [&](const std::string& message) {
            warn({RunWarning::Kind::JournalUnavailable, message});
        });
    context.pages = read.pages;
    context.feed = read.feed;
}

// Whether any of the templates `templateAt` gives (nullopt: a NULL) announces beyond a GET.
template <typename TemplateAt>
bool anyAnnounces(std::size_t count, TemplateAt templateAt) {
    // A NULL template is passed over, and the first one that is not a GET ends the search. With a
    // count of 0 the answer is no.
    for (std::size_t i = 0; i < count; ++i) {
        if (const std::optional<std::string> text = templateAt(i);
            text && !announce::parseTarget(*text).isGet()) {
            return true;
        }
    }
    return false;
}

// Whether a template of `database` announces: only then is the site read before the run. One
// that cannot be read says yes; the run reports what is wrong with it.
bool databaseAnnounces(LinkDatabase& database, TemplateQuery& query) {
    try {
        // These are the run's own database and query, not copies: what is opened and set here is
        // left so when runNew passes both to runJournaled.
        database.open();
        query.setText(kTemplateQueryText);
        query.open();
        const auto rows = query.snapshot();
        // A missing snapshot counts as yes, like an exception: a needless yes costs some fetches,
        // while a wrong no would leave the run without the site's pages and feed.
        return rows == nullptr || anyAnnounces(rows->size(), [&](std::size_t i) {
                   return rows->value(i, kLinkTemplateColumn);
               });
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

RunOptions announcingOptions(const RunSettings& settings, const std::string& domain,
                             journal::Journal* journal, const MakeRunOptions& make,
                             const RunWarn& warn, bool readSite, std::stop_token stop) {
    AnnounceContext context{domain};
    context.ledger = journal != nullptr;
    if (journal != nullptr && settings.mode == EngineMode::Modern) {
        // When the journal throws, value_or puts an empty set here, so no page counts as recently
        // submitted. The cut-off moves with the clock: were the wait 10 minutes, a run at 12:00
        // would ask for submissions since 11:50.
        context.recentIndexNow =
            bestEffort(warn, "every page URL goes to IndexNow", [journal] {
                return journal->indexNowSubmittedSince(std::chrono::system_clock::now() -
                                                       announce::kIndexNowResubmitWait);
            }).value_or(announce::UrlSet{});
    }
    if (readSite) {
        readSiteInto(context, settings, journal, warn, stop);
    }
    return make(settings, std::move(context));
}

JournaledResult runNew(LinkDatabase& database, TemplateQuery& query, RunHost& host,
                       std::stop_token stop, const NewRun& run, const std::string& domain,
                       journal::Journal* journal, const RunWarn& warn) {
    // The order of these tests matters: databaseAnnounces opens the database and runs the query,
    // so it comes last and is asked only when a modern run wants the site read.
    const bool readSite = run.readSite && run.settings.mode == EngineMode::Modern &&
                          databaseAnnounces(database, query);
    RunOptions options =
        announcingOptions(run.settings, domain, journal, run.makeOptions, warn, readSite, stop);
    const JournalUse use{
        .journal = journal,
        .deadAfter = run.deadAfter,
        .cooldown = run.cooldown,
        .warn = journalWarn(warn),
    };
    return runJournaled(database, query, host, stop, std::move(options), run.settings, domain, use);
}

RecordedRun prepareRecorded(journal::Journal& journal, std::int64_t id, RecordedKind kind,
                            const RunWarn& warn, bool force) {
    RecordedRun recorded = prepareRecordedRun(journal, id, kind, force);
    const auto& summary = recorded.summary;
    // With 500 rows expected and 320 recorded, a resumed run warns "320 of 500". No warning comes
    // when the expected count is unset or reached, or for another kind of run.
    if (kind == RecordedKind::Resume && summary.rowsExpected &&
        summary.rows < *summary.rowsExpected) {
        warn({RunWarning::Kind::PartlyRecorded,
              "run " + std::to_string(summary.id) +
                  " ended before its addresses were all recorded (" + std::to_string(summary.rows) +
                  " of " + std::to_string(*summary.rowsExpected) + "): only those are sent"});
    }
    return recorded;
}

JournaledResult sendRecorded(journal::Journal& journal, RecordedRun run, RunHost& host,
                             std::stop_token stop, const MakeRunOptions& make,
                             const RunWarn& warn) {
    const std::string domain = run.summary.info.domain;
    // The recorded targets carry their own template texts, so the link database is not needed. The
    // mode is not tested here because readSiteInto returns at once for any but the modern one.
    const bool readSite = anyAnnounces(run.targets.size(),
                                       [&](std::size_t i) { return run.targets[i].templateText; });
    RunOptions options =
        announcingOptions(run.settings, domain, &journal, make, warn, readSite, stop);
    // The run is given away here, so its domain, targets and settings have to be read before this
    // line.
    return runRecorded(journal, std::move(run), host, stop, std::move(options), journalWarn(warn));
}

std::optional<std::size_t> deadTemplateCount(LinkDatabase& database, journal::Journal& journal,
                                             const std::string& domain, const RunWarn& warn) {
    // The cooldown is left empty, so only the quarantine rule picks templates. A result of 0 means
    // none is dead, while nullopt means the question failed, be it in the journal or in the
    // database.
    return bestEffort(warn, "no quarantine is suggested", [&] {
        return skippedTemplates(database, journal, {kDefaultDeadAfter, {}, domain}).size();
    });
}

}  // namespace linkcaster
