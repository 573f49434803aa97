#include "submit/submission_run.h"

#include <map>

#include "db/link_database.h"
#include "db/template_query.h"
#include "submit/engine.h"
#include "submit/http/http_client.h"
#include "submit/substitution.h"

namespace linkcaster {

namespace {

// Closes the query on every way out of a run.
class QueryCloser {
  public:
    explicit QueryCloser(TemplateQuery& query) : query_(query) {}
    ~QueryCloser() { query_.close(); }
    QueryCloser(const QueryCloser&) = delete;
    QueryCloser& operator=(const QueryCloser&) = delete;

  private:
    TemplateQuery& query_;
};

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The current template. Throws on a NULL one.
std::string nextAddress(TemplateQuery& query) {
    const auto urlTemplate = query.value(kLinkTemplateColumn);
    if (!urlTemplate) {
        throw DatabaseError("The template is NULL.");
    }
    return *urlTemplate;
}

// Rows that finish out of order wait here until every row before them is shown.
class RowOrder {
  public:
    RowOrder(RunHost& host, std::int32_t recordCount) : host_(host), recordCount_(recordCount) {}

    void add(ResultRow row) {
        waiting_.emplace(row.sequence, std::move(row));
        while (!waiting_.empty() && waiting_.begin()->first == shown_ + 1) {
            auto node = waiting_.extract(waiting_.begin());
            ++shown_;
            host_.appendRow(std::move(node.mapped()));
            host_.setProgress(progressText(recordCount_, shown_));
        }
    }

  private:
    RunHost& host_;
    std::int32_t recordCount_;
    std::int32_t shown_ = 0;
    std::map<std::int32_t, ResultRow> waiting_;
};

// One pass of `loop` over the templates, the query closed after it whatever happens. Failures
// outside the record step blame no row: the run ends with the error for its host instead of a
// completion message. A loop that returns early has seen a stop.
template <typename Loop>
RunResult guardedPass(TemplateQuery& query, const std::stop_token& stop, Loop loop) {
    try {
        QueryCloser closer(query);
        loop();
    } catch (const std::exception& e) {
        if (!stop.stop_requested()) {
            return {RunEnd::Failed, e.what()};
        }
    }
    return {stop.stop_requested() ? RunEnd::Stopped : RunEnd::Completed, {}};
}

// The run through an engine: templates are read as the engine has room, rows are shown in order.
RunResult runWithEngine(TemplateQuery& query, const EngineFactory& makeEngine, RunHost& host,
                        std::stop_token stop) {
    std::unique_ptr<Engine> engine;
    return guardedPass(query, stop, [&] {
        // Made first, so a build without the engine says so before any row.
        engine = makeEngine(stop);
        query.setText(kTemplateQueryText);
        query.open();
        const std::int32_t recordCount = query.recordCount();
        RowOrder order(host, recordCount);
        std::int32_t sequence = 0;
        std::string address;
        while (!query.eof() || engine->busy()) {
            if (stop.stop_requested()) {
                return;
            }
            while (!query.eof() && engine->room() > 0) {
                ++sequence;
                const auto started = Clock::now();
                try {
                    address = nextAddress(query);
                    address = substituteDomain(address, host.domain());
                    engine->start(sequence, address);
                } catch (const std::exception& e) {
                    order.add(
                        {sequence, address, false, std::nullopt, e.what(), {}, since(started)});
                }
                query.next();
            }
            for (ResultRow& row : engine->wait(stop)) {
                if (stop.stop_requested()) {
                    return;
                }
                order.add(std::move(row));
            }
        }
    });
}

}  // namespace

ClientFactory defaultClientFactory() {
    return [](std::stop_token stop) { return std::make_unique<http::HttpClient>(stop); };
}

RunResult runSubmission(TemplateQuery& query, const ClientFactory& makeClient, RunHost& host,
                        std::stop_token stop, const RunOptions& options) {
    if (options.engine) {
        return runWithEngine(query, options.engine, host, stop);
    }
    const auto client = makeClient(stop);
    std::int32_t sequence = 0;
    std::string address;

    return guardedPass(query, stop, [&] {
        query.setText(kTemplateQueryText);
        query.open();
        const std::int32_t recordCount = query.recordCount();
        while (!query.eof()) {
            if (stop.stop_requested()) {
                return;
            }
            ++sequence;
            ResultRow row;
            bool requested = false;
            const auto started = Clock::now();
            try {
                // A NULL template is an error, and the address keeps what it held.
                address = nextAddress(query);
                address = substituteDomain(address, host.domain());
                client->setReadTimeout(options.readTimeout);
                row.finalAddress = address;
                requested = true;
                client->get(address);
                row.success = true;
            } catch (const std::exception& e) {
                row.reason = e.what();
            } catch (...) {
                row.reason = "unknown failure";
            }
            // A request cut short by a stop is no failure of the service's.
            if (stop.stop_requested()) {
                return;
            }
            row.sequence = sequence;
            row.address = address;
            if (requested) {
                row.status = client->lastStatus();
                // The client's time-out says how long it waited; the status says for what.
                if (!row.success && row.reason.starts_with("no data for ")) {
                    row.reason += row.status ? " while reading the response"
                                             : " while waiting for the response";
                }
            }
            if (row.success) {
                row.reason = "status " + std::to_string(row.status.value_or(0));
            }
            row.elapsed = since(started);
            host.appendRow(std::move(row));
            host.setProgress(progressText(recordCount, sequence));
            query.next();
        }
    });
}

}  // namespace linkcaster
