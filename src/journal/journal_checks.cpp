// The checks of success rows' pages: every one kept, the newest of each row read back.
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

}  // namespace linkcaster::journal
