#pragma once

#include <span>
#include <string_view>

#include "announce/protocol.h"

namespace linkcaster::announce {

// The plain GET every template without a known prefix is, as every template used to be.
extern const Protocol kGetProtocol;

// Every announce kind, the plain GET first.
std::span<const Protocol* const> protocols();

struct Target {
    const Protocol* protocol = &kGetProtocol;
    std::string_view url;  // the address to send to, the prefix taken off

    bool isGet() const { return protocol == &kGetProtocol; }
};

// The protocol of `address` (a template, or one with the domain put in) and where it goes.
Target parseTarget(std::string_view address);

}  // namespace linkcaster::announce
