// Takes an address apart (after a first one, when the input holds a tab) and builds its request
// head; nothing the address holds may break a line of the head or escape the request target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/address.h"
#include "http/code_page.h"
#include "http/request_error.h"
#include "http/request_head.h"

using namespace linkcaster::http;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void oneAddress(std::string_view address, LastTarget& last) {
    RequestAddress a;
    try {
        a = parseAddress(address, last);
    } catch (const RequestError&) {
        return;
    }
    check(!a.host.empty() && a.host == last.host && a.port == last.port);
    check(a.target.starts_with('/') && a.target.starts_with(a.directory));
    check(a.directory.ends_with('/') && a.directory == last.directory);
    check(a.hostHeader.starts_with(a.host));

    const std::string head = buildRequestHead(a.target, a.hostHeader, a.target);
    check(head.starts_with("GET " + a.target + " HTTP/1.1\r\n"));
    check(head.ends_with("\r\n\r\n"));
    // Every line break of the head is one the head put there.
    std::size_t lines = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        check(head[i] != '\0');
        if (head[i] == '\n') {
            check(i > 0 && head[i - 1] == '\r');
            ++lines;
        } else if (head[i] == '\r') {
            check(i + 1 < head.size() && head[i + 1] == '\n');
        }
    }
    check(lines >= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string wire = utf8ToCodePage936(input);
    check(wire.size() <= input.size());

    LastTarget last;
    const auto tab = input.find('\t');
    if (tab != std::string_view::npos) {
        oneAddress(input.substr(0, tab), last);
        oneAddress(input.substr(tab + 1), last);
    } else {
        oneAddress(input, last);
        oneAddress(wire, last);
    }
    return 0;
}
