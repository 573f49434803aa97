#include "submit/submission_run.h"

#include <map>
#include <stdexcept>

#include "announce/registry.h"
#include "submit/run_source.h"
#include "submit/substitution.h"
#include "submit/template_source.h"

namespace linkcaster {

namespace {

// Closes the source on every way out of a run.
class SourceCloser {
  public:
    explicit SourceCloser(RunSource& source) : source_(source) {}
    ~SourceCloser() { source_.close(); }
    SourceCloser(const SourceCloser&) = delete;
    SourceCloser& operator=(const SourceCloser&) = delete;

  private:
    RunSource& source_;
};

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// What a row's source said of it, kept while the engine works on the row.
struct RowOrigin {
    std::int32_t sequence = 0;
    std::optional<std::int64_t> templateId;
    std::optional<std::string> templateText;
};

// Rows that finish out of order wait here until every row before them is shown. The engine knows
// a row by its place in the run; the row is shown with what its source said of it.
class RowOrder {
  public:
    RowOrder(RunHost& host, std::int32_t recordCount) : host_(host), recordCount_(recordCount) {}

    void expect(std::int32_t place, RowOrigin origin) { origins_[place] = std::move(origin); }

    void add(ResultRow row) {
        const std::int32_t place = row.sequence;
        if (place == shown_ + 1 && waiting_.empty()) {  // in order, as most rows come
            show(std::move(row));
            return;
        }
        waiting_.emplace(place, std::move(row));
        while (!waiting_.empty() && waiting_.begin()->first == shown_ + 1) {
            auto node = waiting_.extract(waiting_.begin());
            show(std::move(node.mapped()));
        }
    }

  private:
    void show(ResultRow shown) {
        ++shown_;
        if (auto origin = origins_.extract(shown_)) {
            shown.sequence = origin.mapped().sequence;
            shown.templateId = origin.mapped().templateId;
            shown.templateText = std::move(origin.mapped().templateText);
        }
        if (shown.outcome != OutcomeClass::Skipped) {
            shown.outcome = classifyOutcome(shown.reason, shown.status, shown.retryAfter);
        }
        host_.appendRow(std::move(shown));
        host_.setProgress(progressText(recordCount_, shown_));
    }

    RunHost& host_;
    std::int32_t recordCount_;
    std::int32_t shown_ = 0;
    std::map<std::int32_t, ResultRow> waiting_;
    std::map<std::int32_t, RowOrigin> origins_;
};

// Why `address` cannot go out when the domain put into `urlTemplate` has made it announce as
// another kind ("@#$@#$:http://..." with the domain "xmlrpc"): a template's kind is its own.
std::optional<Reason> kindChange(std::string_view urlTemplate, std::string_view address) {
    const announce::Protocol* built = announce::parseTarget(address).protocol;
    if (built == announce::parseTarget(urlTemplate).protocol) {
        return std::nullopt;
    }
    return Reason{ReasonCode::DomainChangesKind, {std::string(built->prefix)}, {}};
}

// The reason of the exception being handled, for a row that failed before its request.
Reason currentFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return {ReasonCode::Other, {e.what()}, {}};
    } catch (...) {
        return {ReasonCode::UnknownFailure, {}, {}};
    }
}

}  // namespace

RunResult runSubmission(RunSource& source, RunHost& host, std::stop_token stop,
                        const RunOptions& options) {
    // Outlives the pass: its transfers end after the source is closed, however the pass ends.
    std::unique_ptr<Engine> engine;
    // Failures outside the record step blame no row: the run ends with the error for its host
    // instead of a completion message. A pass that returns early has seen a stop.
    try {
        SourceCloser closer(source);
        if (!options.engine) {
            throw std::invalid_argument("a run needs an engine");
        }
        // Made first, so a build without the engine says so before any row.
        engine = options.engine(stop);
        source.open();
        const std::int32_t recordCount = source.recordCount();
        RowOrder order(host, recordCount);
        std::int32_t place = 0;
        // A NULL template, and a row that cannot be read, keep the address before them; every
        // other row shows the address built for it, sent or not.
        std::string address;
        while (!source.atEnd() || engine->busy()) {
            if (stop.stop_requested()) {
                break;
            }
            while (!source.atEnd() && engine->room() > 0) {
                ++place;
                const auto started = Clock::now();
                std::optional<Reason> failure;
                std::optional<Reason> skipped;
                order.expect(place, {place, std::nullopt, std::nullopt});  // until it is read
                try {
                    SourceRow row = source.current();
                    order.expect(place, {row.sequence, row.templateId, row.templateText});
                    if (row.address) {
                        address = std::move(*row.address);
                    } else if (row.templateText) {
                        const std::string domain = host.domain();
                        address = substituteDomain(*row.templateText, domain);
                        failure = domainProblem(domain);
                        if (!failure) {
                            failure = kindChange(*row.templateText, address);
                        }
                        if (!failure && options.skip) {
                            skipped = options.skip(*row.templateText);
                            failure = skipped;
                        }
                    } else {
                        failure = Reason{ReasonCode::TemplateNull, {}, {}};
                    }
                    if (!failure && options.held) {
                        skipped = options.held(address);
                        failure = skipped;
                    }
                    if (!failure) {
                        engine->start(place, address);
                    }
                } catch (const AddressTooLong& e) {
                    address = e.address();  // built, if not to be sent: the row shows its own
                    failure = e.reason();
                } catch (...) {
                    failure = currentFailure();
                }
                if (failure) {
                    ResultRow failed;
                    failed.sequence = place;
                    failed.address = address;
                    failed.reason = std::move(*failure);
                    failed.elapsed = since(started);
                    if (skipped) {
                        failed.outcome = OutcomeClass::Skipped;
                    }
                    order.add(std::move(failed));
                }
                source.next();
            }
            for (ResultRow& row : engine->wait(stop)) {
                if (stop.stop_requested()) {
                    break;
                }
                order.add(std::move(row));
            }
        }
    } catch (const std::exception& e) {
        if (!stop.stop_requested()) {
            return {RunEnd::Failed, e.what()};
        }
    }
    return {stop.stop_requested() ? RunEnd::Stopped : RunEnd::Completed, {}};
}

RunResult runSubmission(TemplateQuery& query, RunHost& host, std::stop_token stop,
                        const RunOptions& options) {
    TemplateSource source(query);
    return runSubmission(source, host, std::move(stop), options);
}

}  // namespace linkcaster
