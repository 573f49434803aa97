#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "submit/http/http_client.h"

namespace linkcaster {

class TemplateQuery;
class Engine;

inline constexpr std::string_view kSuccessWord = "成功";
inline constexpr std::string_view kFailureWord = "失败";
inline constexpr std::string_view kCompletionMessage = "  全部外链已发布完成    ";
// What the window and the tool say when a run is started with no domain.
inline constexpr std::string_view kEmptyDomainPrompt = "请输入要提交的域名.";
// A run waits for each response as long as the client does unless told otherwise.
inline constexpr std::chrono::milliseconds kReadTimeout = http::kDefaultReadTimeout;

struct ResultRow {
    std::int32_t sequence = 0;
    std::string address;
    bool success = false;
    std::optional<int> status{};  // of the last response whose status line was read
    // Why the row failed, or what it got ("status 200"), in plain words; never empty in a run.
    std::string reason{};
    std::string finalAddress{};  // where the last request went, after redirects; empty if none
    std::chrono::milliseconds elapsed{0};  // from the first request's start to the row's end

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
};

using ClientFactory = std::function<std::unique_ptr<http::HttpClient>(std::stop_token)>;

// A client with the product's settings, whose every wait ends at a stop.
ClientFactory defaultClientFactory();

// Makes the engine of one run (see submit/engine.h); every wait of it ends at `stop`.
using EngineFactory = std::function<std::unique_ptr<Engine>(std::stop_token stop)>;

struct RunOptions {
    std::chrono::milliseconds readTimeout = kReadTimeout;  // the exact run's
    // Empty: the exact run, one request at a time through the ClientFactory's client. Given:
    // this engine fetches the addresses, many at once, and rows still come in template order.
    EngineFactory engine{};
};

enum class RunEnd {
    Completed,  // every row handled; the completion message is due
    Failed,     // the query could not be opened, counted or moved; see RunResult::error
    Stopped,    // stopped from outside; nothing more is to be shown
};

struct RunResult {
    RunEnd end = RunEnd::Completed;
    std::string error;
};

// One pass over every template, highest id first: one GET per address (more with redirects), one
// row per template in that order, each shown once every row before it is known, and the progress
// text after each. The query is closed whatever happens. After a stop no
// further request, row or progress text comes.
RunResult runSubmission(TemplateQuery& query, const ClientFactory& makeClient, RunHost& host,
                        std::stop_token stop, const RunOptions& options = {});

}  // namespace linkcaster
