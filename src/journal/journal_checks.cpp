// The checks of success rows' pages: every one kept, the newest of each row read back.
#include <algorithm>
#include <iterator>

#include "journal/journal.h"
#include "journal/journal_impl.h"

namespace linkcaster::journal {

void Journal::recordChecks(std::int64_t run, std::span<const PageCheckRecord> checks) {
    try {
        sqlite::Transaction transaction(impl_->db);
        auto insert = impl_->db.prepare(
            "INSERT INTO checks(run, seq, verified_at, link, anchor, links, indexable, "
            "blocked_by, canonical, reason_code, reason_text) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        for (const PageCheckRecord& c : checks) {
            insert.bind(1, run)
                .bind(2, std::int64_t{c.sequence})
                .bind(3, c.verifiedAt)
                .bind(4, c.link)
                .bind(5, c.anchor)
                .bind(6, c.links)
                .bind(7, c.indexable ? 1 : 0)
                .bind(8, c.blockedBy)
                .bind(9, c.canonical)
                .bind(10, c.reasonCode)
                .bind(11, c.reasonText)
                .run();
        }
        transaction.commit();
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

std::map<std::int32_t, PageCheckRecord> Journal::latestChecks(std::int64_t run) {
    return reading(file_, [&] {
        std::map<std::int32_t, PageCheckRecord> latest;
        // In time order, so that each row's newest check is the one left.
        auto s = impl_->db.prepare(
            "SELECT seq, verified_at, link, anchor, links, indexable, blocked_by, canonical, "
            "reason_code, reason_text FROM checks WHERE run = ? ORDER BY seq, verified_at, rowid");
        s.bind(1, run);
        while (s.step()) {
            PageCheckRecord c;
            c.sequence = static_cast<std::int32_t>(s.integer("seq"));
            c.verifiedAt = s.text("verified_at");
            c.link = s.text("link");
            c.anchor = s.text("anchor");
            c.links = s.integer("links");
            c.indexable = s.integer("indexable") != 0;
            c.blockedBy = s.text("blocked_by");
            c.canonical = s.text("canonical");
            c.reasonCode = s.text("reason_code");
            c.reasonText = s.text("reason_text");
            latest[c.sequence] = std::move(c);
        }
        return latest;
    });
}

namespace {

// The page check's link states, best first; the first four are links.
constexpr std::string_view kLinkStates[] = {"followed", "ugc",    "sponsored", "nofollow",
                                            "mention",  "script", "none",      "unchecked"};
constexpr std::size_t kLinkKinds = 4;
constexpr std::string_view kUnchecked = kLinkStates[7];

std::size_t rankOf(std::string_view link) {
    return static_cast<std::size_t>(
        std::find(std::begin(kLinkStates), std::end(kLinkStates), link) - std::begin(kLinkStates));
}

// One service's value as its runs come, newest first.
struct ValueFromRuns {
    ServiceValue value;
    std::optional<std::int64_t> run;
    bool counting = true;  // still in the newest runs that were verified without a link
    std::optional<std::string> runLink;  // the best of the run's checks of it, when checked

    void add(std::int64_t rowRun, const std::optional<std::string>& link) {
        if (rowRun != run) {
            closeRun();
            run = rowRun;
            runLink.reset();
        }
        // An unchecked page is no verification of the service.
        if (link && *link != kUnchecked && (!runLink || rankOf(*link) < rankOf(*runLink))) {
            runLink = link;  // a service twice in a run counts by its best page
        }
    }

    ServiceValue end() {
        closeRun();
        return value;
    }

  private:
    void closeRun() {
        if (!run) {
            return;
        }
        const bool linked = runLink && rankOf(*runLink) < kLinkKinds;
        if (runLink) {
            ++value.verifiedRuns;
            value.followedRuns += *runLink == "followed" ? 1 : 0;
            if (!value.lastLink) {
                value.lastLink = runLink;
            }
        }
        if (counting && runLink && !linked) {
            ++value.linklessRuns;
        } else {
            counting = false;
        }
    }
};

}  // namespace

std::map<std::string, ServiceValue> Journal::serviceValues() {
    return reading(file_, [&] {
        std::map<std::string, ServiceValue> values;
        if (!impl_->hasRuns() ||
            impl_->db.queryInteger("SELECT count(*) FROM checks").value_or(0) == 0) {
            return values;  // nothing verified: no service has a value yet
        }
        // Every row sent, newest run first, with its newest check when it has one.
        auto s = impl_->db.prepare(
            "SELECT t.template AS template, t.run AS run, "
            "(SELECT c.link FROM checks c WHERE c.run = t.run AND c.seq = t.seq "
            " ORDER BY c.verified_at DESC, c.rowid DESC LIMIT 1) AS link "
            "FROM targets t JOIN results r ON r.run = t.run AND r.seq = t.seq "
            "WHERE t.template IS NOT NULL AND r.class IS NOT 'skipped' "
            "ORDER BY t.run DESC, t.seq DESC");
        std::map<std::string, ValueFromRuns, std::less<>> building;
        while (s.step()) {
            building[s.text("template")].add(s.integer("run"), s.optionalText("link"));
        }
        for (auto& [text, value] : building) {
            ServiceValue v = value.end();
            if (v.verifiedRuns > 0) {
                values.emplace(text, v);
            }
        }
        return values;
    });
}

}  // namespace linkcaster::journal
