#include "submit/exact/exact_engine.h"

#include <chrono>
#include <optional>
#include <utility>

#include "http/request_error.h"
#include "submit/exact/http_client.h"

namespace linkcaster {

namespace {

using Clock = std::chrono::steady_clock;

// The client's time-out says how long it waited; the status says for what.
Reason withStage(Reason reason, const std::optional<int>& status) {
    if (reason.code == ReasonCode::NoData) {
        reason.code =
            status ? ReasonCode::NoDataReadingResponse : ReasonCode::NoDataAwaitingResponse;
    }
    return reason;
}

class ExactEngine final : public Engine {
  public:
    explicit ExactEngine(std::unique_ptr<http::HttpClient> client) : client_(std::move(client)) {}

    std::size_t room() const override { return pending_ ? 0 : 1; }

    void start(std::int32_t sequence, std::string address) override {
        pending_ = Pending{sequence, std::move(address), Clock::now()};
    }

    bool busy() const override { return pending_.has_value(); }

    // The request goes out here, so that a stop finds it on the run's own wait.
    std::vector<ResultRow> wait(std::stop_token stop) override {
        if (!pending_ || stop.stop_requested()) {
            return {};
        }
        const Pending pending = *std::exchange(pending_, std::nullopt);
        ResultRow row;
        row.sequence = pending.sequence;
        row.address = pending.address;
        row.finalAddress = pending.address;
        try {
            client_->get(pending.address);
            row.success = true;
        } catch (const http::RequestError& e) {
            row.reason = e.reason();
        } catch (const std::exception& e) {
            row.reason = {ReasonCode::Other, {e.what()}, {}};
        } catch (...) {
            row.reason = {ReasonCode::UnknownFailure, {}, {}};
        }
        // A request cut short by a stop is no failure of the service's.
        if (stop.stop_requested()) {
            return {};
        }
        row.status = client_->lastStatus();
        row.retryAfter = client_->lastRetryAfter();
        row.reason = row.success
                         ? Reason{ReasonCode::Status, {std::to_string(row.status.value_or(0))}, {}}
                         : withStage(std::move(row.reason), row.status);
        row.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pending.started);
        std::vector<ResultRow> rows;
        rows.push_back(std::move(row));
        return rows;
    }

  private:
    struct Pending {
        std::int32_t sequence;
        std::string address;
        Clock::time_point started;
    };

    std::unique_ptr<http::HttpClient> client_;
    std::optional<Pending> pending_;
};

}  // namespace

EngineFactory exactEngineFactory(http::ClientTimeouts timeouts, ConnectorFactory makeConnector) {
    return [timeouts, makeConnector = std::move(makeConnector)](
               std::stop_token stop) -> std::unique_ptr<Engine> {
        auto connector = makeConnector ? makeConnector() : std::make_unique<http::TcpConnector>();
        return std::make_unique<ExactEngine>(
            std::make_unique<http::HttpClient>(std::move(stop), std::move(connector), timeouts));
    };
}

}  // namespace linkcaster
