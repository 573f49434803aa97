#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "announce/protocol.h"
#include "journal/page_check_record.h"
#include "outcome/outcome_class.h"
#include "outcome/reason.h"
#include "text/ascii.h"

namespace linkcaster {

namespace journal {
class RunRecorder;
}

// What a hold is kept by: the host, in lower case, and the port ("host:port"). A Retry-After
// speaks for the server that sent it, and another port of the same host is another server.
inline std::string holdOrigin(std::string_view host, std::uint16_t port) {
    return text::toLowerAscii(host) + ":" + std::to_string(port);
}

// A host that asked, with a Retry-After on a 429 or 503, to be sent nothing before `until`.
struct HostHold {
    std::string host;  // holdOrigin of where it answered
    std::chrono::system_clock::time_point until;
    int status = 0;

    friend bool operator==(const HostHold&, const HostHold&) = default;
};

// One row of a run: what was requested for one template and how it went.
struct ResultRow {
    std::int32_t sequence = 0;
    std::string address;
    bool success = false;
    std::optional<int> status{};  // of the last response whose status line was read
    // Why the row failed, or what it got (Status 200); never left as the default in a run.
    Reason reason{};
    // Set by the run from the reason, the status and retryAfter, or Skipped for a row not sent.
    OutcomeClass outcome = OutcomeClass::Error;
    bool retryAfter = false;     // the last response carried a Retry-After header
    std::string finalAddress{};  // where the last request went, after redirects; empty if none
    std::chrono::milliseconds elapsed{0};  // from the first request's start to the row's end
    // When the row was known; unset until a host stamps it (the window does, for its exports).
    std::optional<std::chrono::system_clock::time_point> knownAt{};
    std::optional<std::int64_t> templateId{};   // nullopt: NULL, or not a whole number
    std::optional<std::string> templateText{};  // nullopt: NULL
    // The page URLs an IndexNow endpoint took from this row (status 200 or 202).
    std::vector<std::string> indexNowSubmitted{};
    // Every page (or feed) the row sent and how it was answered, for the ledger.
    announce::PageAnswers pagesAnswered{};
    // Set when the row's answer held its host: the run's later rows and the next runs honour it.
    std::optional<HostHold> hold{};
    // What a look at the row's page found, when the run checks its success rows (--verify).
    std::optional<journal::PageCheckRecord> check{};

    std::string_view statusWord() const { return success ? kSuccessWord : kFailureWord; }
};

// Where a run reads the domain and shows what it did. Called on the run's own thread.
class RunHost {
  public:
    virtual ~RunHost() = default;
    // Read anew for every row, so an edit made during a run counts for the rows after it.
    virtual std::string domain() = 0;
    virtual void appendRow(ResultRow row) = 0;
    virtual void setProgress(std::string text) = 0;
    // For a host that goes on with rows after taking them (--verify checks their pages): what
    // it finds goes to `recorder`, the run's record in the journal, from before the first row
    // until settle() returns. A run that is not recorded never calls it.
    virtual void recordInto(journal::RunRecorder& /*recorder*/) {}
    // Returns once every row taken has been handed on; the run ends after it.
    virtual void settle() {}
};

}  // namespace linkcaster
