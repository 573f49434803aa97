#include "announce/registry.h"

#include "text/ascii.h"

namespace linkcaster::announce {

// Each kind's protocol lives in its own file; a new kind is one more line here.
extern const Protocol kXmlRpcProtocol;
extern const Protocol kWebSubProtocol;
extern const Protocol kIndexNowProtocol;

namespace {

constexpr const Protocol* kProtocols[] = {
    &kGetProtocol,
    &kXmlRpcProtocol,
    &kWebSubProtocol,
    &kIndexNowProtocol,
};

}  // namespace

std::span<const Protocol* const> protocols() {
    return kProtocols;
}

Target parseTarget(std::string_view address) {
    for (const Protocol* protocol : kProtocols) {
        const std::string_view prefix = protocol->prefix;
        if (!prefix.empty() && address.size() >= prefix.size() &&
            text::equalsIgnoreCase(address.substr(0, prefix.size()), prefix)) {
            return {protocol, address.substr(prefix.size())};
        }
    }
    return {&kGetProtocol, address};
}

}  // namespace linkcaster::announce
