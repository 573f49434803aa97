/*
 * Tells a WebSub hub that the site's feed was published. kWebSubProtocol ties the "websub:" prefix
 * to beginWebSub, whose exchange sends at most one request: first either ends the row with an
 * outcome or gives the form to post, and settle turns the hub's status into the outcome.
 */
#include "announce/websub.h"

#include <memory>

#include "announce/changes.h"
#include "announce/protocol.h"

namespace linkcaster::announce {

std::string formEncode(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Taken as unsigned because a byte above 0x7F may be negative as a char, and b >> 4 would
        // then index before kHex. An é in UTF-8 becomes %C3%A9.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '*') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string publishForm(std::string_view feedUrl) {
    return "hub.mode=publish&hub.url=" + formEncode(feedUrl);
}

}  // namespace linkcaster::announce

namespace linkcaster::announce {
namespace {

// "websub:HUB": the hub is told that the site's feed was published; its status says the rest.
class WebSubExchange final : public RowExchange {
  public:
    // Keeps a reference to `run`, which must outlive the exchange.
    WebSubExchange(const RunSite& run, std::string_view address) : run_(run), address_(address) {}

    Step first() override {
        if (run_.site.feed.empty()) {
            return Outcome{false, std::nullopt, {ReasonCode::NeedsFeed}};
        }
        if (auto unchanged = feedUnchanged(run_, address_)) {
            return *unchanged;
        }
        return Request{std::string(kFormContentType), publishForm(run_.site.feed)};
    }
    Step settle(const Response& response) override {
        return pinged(run_, statusOutcome(response.status), answered);
    }

  private:
    const RunSite& run_;
    std::string address_;
};

std::unique_ptr<RowExchange> beginWebSub(const RunSite& run, std::string_view address) {
    return std::make_unique<WebSubExchange>(run, address);
}

}  // namespace

// A namespace-scope const is private to its source file unless declared extern.
extern const Protocol kWebSubProtocol{"websub:", beginWebSub};

}  // namespace linkcaster::announce
