#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "journal/run_recorder.h"
#include "submit/run_settings.h"
#include "submit/service_health.h"
#include "submit/submission_run.h"

namespace linkcaster {

class LinkDatabase;
class TemplateQuery;

// The settings that shaped a run as the journal keeps them: a JSON object with mode,
// timeout_ms, parallel, per_host, max_redirects, user_agent, ca_file and per_host_interval_ms,
// and those of site_name, site_url, feed, indexnow_key, indexnow_key_location and
// skip_key_check that the user gave. The pages of a list (urls) go to the journal apart, as
// RunInfo::pageList.
std::string settingsJson(const RunSettings& settings);

// The settings a run was recorded with (see settingsJson), from the journal's members of them;
// a member missing keeps the default. Throws std::runtime_error for a value that cannot be read.
RunSettings settingsFromJournal(const std::map<std::string, std::string>& members);

// What the journal records of a run for `domain` over `database`, which must be open: its
// settings and, as part of them, the rules of `skips` that left templates out
// (quarantine_after, cooldown_minutes), and its list of pages.
journal::RunInfo runInfoFor(std::string domain, const RunSettings& settings,
                            const LinkDatabase& database, const SkipRules& skips = {});

// Records the addresses a run for `domain` will request, in the run's order and made as the run
// makes them, from the rows of `query`, open with the run's text, which the run then takes as it
// is: drawn and written on the recorder's thread while the run goes on, each before its row, so
// that the run's thread neither reads the file twice nor waits for them.
void recordTargets(const TemplateQuery& query, std::string_view domain,
                   journal::RunRecorder& recorder);

// The journal's record of a row the run showed, but for its pages (what each was answered, what
// IndexNow took), which JournalingHost hands over.
journal::Outcome outcomeOf(const ResultRow& row);

// What a modern run leaves out for the holds `journal` keeps: a row to a host still held is
// skipped with the time its hold ends. Unset when no host is held.
std::function<std::optional<Reason>(const std::string& address)> heldHosts(
    journal::Journal& journal);

// The journal's word for how a run ended.
journal::RunState runStateOf(RunEnd end);

// Records every row in the journal as it hands it on to the host it wraps, which records what
// it finds of the rows after them through the same recorder (RunHost::recordInto).
class JournalingHost : public RunHost {
  public:
    JournalingHost(RunHost& inner, journal::RunRecorder& recorder)
        : inner_(inner), recorder_(recorder) {
        inner_.recordInto(recorder_);
    }

    std::string domain() override { return inner_.domain(); }
    void appendRow(ResultRow row) override;
    void setProgress(std::string text) override { inner_.setProgress(std::move(text)); }
    void settle() override { inner_.settle(); }

  private:
    RunHost& inner_;
    journal::RunRecorder& recorder_;
};

}  // namespace linkcaster
