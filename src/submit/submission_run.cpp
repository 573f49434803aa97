#include "submit/submission_run.h"

#include "db/link_database.h"
#include "db/template_query.h"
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

}  // namespace

ClientFactory defaultClientFactory() {
    return [](std::stop_token stop) { return std::make_unique<http::HttpClient>(stop); };
}

RunResult runSubmission(TemplateQuery& query, const ClientFactory& makeClient, RunHost& host,
                        std::stop_token stop, const RunOptions& options) {
    const auto client = makeClient(stop);
    std::int32_t sequence = 0;
    std::string address;

    // Failures outside the record step blame no row: the run ends with the query closed and
    // hands the error to its host instead of a completion message.
    try {
        QueryCloser closer(query);
        query.setText(kTemplateQueryText);
        query.open();
        const std::int32_t recordCount = query.recordCount();
        while (!query.eof()) {
            if (stop.stop_requested()) {
                return {RunEnd::Stopped, {}};
            }
            ++sequence;
            bool success = false;
            try {
                // A NULL template is an error, and the address keeps what it held.
                const auto urlTemplate = query.value("p_url");
                if (!urlTemplate) {
                    throw DatabaseError("The template is NULL.");
                }
                address = *urlTemplate;
                address = substituteDomain(address, host.domain());
                client->setReadTimeout(options.readTimeout);
                client->get(address);
                success = true;
            } catch (...) {
                // The row says it failed; the reason is neither shown nor kept.
            }
            // A request cut short by a stop is no failure of the service's.
            if (stop.stop_requested()) {
                return {RunEnd::Stopped, {}};
            }
            host.appendRow({sequence, address, success});
            host.setProgress(progressText(recordCount, sequence));
            query.next();
        }
    } catch (const std::exception& e) {
        if (stop.stop_requested()) {
            return {RunEnd::Stopped, {}};
        }
        return {RunEnd::Failed, e.what()};
    }
    if (stop.stop_requested()) {
        return {RunEnd::Stopped, {}};
    }
    return {RunEnd::Completed, {}};
}

}  // namespace linkcaster
