#include <memory>
#include <string>

#include "announce/registry.h"

namespace linkcaster::announce {

Outcome statusOutcome(int status) {
    return {status >= 200 && status <= 299, status, {ReasonCode::Status, {std::to_string(status)}}};
}

namespace {

// A template without a prefix: one GET, and its status says how it went.
class GetExchange final : public RowExchange {
  public:
    Step first() override { return Request{}; }
    Step settle(const Response& response) override { return statusOutcome(response.status); }
};

std::unique_ptr<RowExchange> beginGet(const RunSite&, std::string_view) {
    return std::make_unique<GetExchange>();
}

}  // namespace

extern const Protocol kGetProtocol{"", beginGet};

}  // namespace linkcaster::announce
