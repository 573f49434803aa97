#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "submit/engine.h"
#include "submit/result_row.h"
#include "submit/run_settings.h"

namespace linkcaster {

class TemplateQuery;
class RunSource;

inline constexpr std::string_view kCompletionMessage = "  全部外链已发布完成    ";
// What the window and the tool say when a run is started with no domain.
inline constexpr std::string_view kEmptyDomainPrompt = "请输入要提交的域名.";

// What a run is made with: the mode in force, and the engine that fetches in it.
struct RunOptions {
    EngineMode mode = EngineMode::Exact;
    EngineFactory engine;
    // Why a template is not to be sent (its row is then Skipped with that reason), or nullopt.
    // Unset: every template is sent.
    std::function<std::optional<Reason>(const std::string& templateText)> skip = {};
    // Why the address a row would request is not to be sent (its row is then Skipped with that
    // reason), or nullopt. Unset: every address is sent.
    std::function<std::optional<Reason>(const std::string& address)> held = {};
};

enum class RunEnd {
    Completed,  // every row handled; the completion message is due
    Failed,     // the source could not be opened, counted or moved; see RunResult::error
    Stopped,    // stopped from outside; nothing more is to be shown
};

struct RunResult {
    RunEnd end = RunEnd::Completed;
    std::string error;
};

// One pass over every row of `source` through the engine of `options`: one row shown per source
// row in the source's order, each once every row before it is known, and the progress text after
// each. A row without a fixed address gets the host's domain, read anew for it, put into its
// template. The source is closed whatever happens. After a stop no further request, row or
// progress text comes.
RunResult runSubmission(RunSource& source, RunHost& host, std::stop_token stop,
                        const RunOptions& options);

// The run over every template of the link database, highest id first.
RunResult runSubmission(TemplateQuery& query, RunHost& host, std::stop_token stop,
                        const RunOptions& options);

}  // namespace linkcaster
