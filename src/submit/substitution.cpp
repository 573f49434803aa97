#include "submit/substitution.h"

#include <algorithm>
#include <limits>

#include "text/ascii.h"

namespace linkcaster {

namespace {

Reason tooLongReason(std::size_t bytes) {
    return {
        ReasonCode::AddressTooLong, {std::to_string(bytes), std::to_string(kMaxAddressBytes)}, {}};
}

// How many placeholders `substituteDomain` replaces in `urlTemplate`.
std::size_t placeholders(std::string_view urlTemplate) {
    std::size_t count = 0;
    for (auto at = urlTemplate.find(kDomainPlaceholder); at != std::string_view::npos;
         at = urlTemplate.find(kDomainPlaceholder, at + kDomainPlaceholder.size())) {
        ++count;
    }
    return count;
}

bool isSchemeChar(char c) {
    return text::isAlphaAscii(c) || text::isDigitAscii(c) || c == '+' || c == '-' || c == '.';
}

// The scheme `domain` begins with: letters and the like up to a ':' that no port's digits follow
// ("x.cn:8080" is a host and its port), or nullopt.
std::optional<std::string_view> leadingScheme(std::string_view domain) {
    const auto colon = domain.find(':');
    if (colon == std::string_view::npos || colon == 0 || !text::isAlphaAscii(domain.front()) ||
        !std::all_of(domain.begin(), domain.begin() + colon, isSchemeChar)) {
        return std::nullopt;
    }
    const auto port = domain.substr(colon + 1);
    const bool isPort = !port.empty() && std::all_of(port.begin(), port.end(), text::isDigitAscii);
    return isPort ? std::nullopt : std::optional(domain.substr(0, colon));
}

std::string characterShown(unsigned char byte) {
    if (byte > ' ' && byte < 0x7F) {
        return std::string{'\'', static_cast<char>(byte), '\''};
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("U+00") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

}  // namespace

std::optional<Reason> domainProblem(std::string_view domain) {
    if (const auto scheme = leadingScheme(domain)) {
        return Reason{ReasonCode::DomainHoldsScheme, {std::string(*scheme)}, {}};
    }
    for (const char c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || c == '/' || c == '\\') {
            return Reason{ReasonCode::DomainHoldsCharacter, {characterShown(byte)}, {}};
        }
    }
    return std::nullopt;
}

AddressTooLong::AddressTooLong(std::size_t bytes, std::string address)
    : std::length_error(englishText(tooLongReason(bytes))),
      reason_(tooLongReason(bytes)),
      address_(std::move(address)) {}

namespace {

// The address's first `limit` bytes, built no further: the whole address when it has no more.
std::string built(std::string_view urlTemplate, std::string_view domain, std::size_t limit) {
    // UTF-8 never has an ASCII byte inside a multi-byte character, so a byte search cannot
    // start a match in the middle of one.
    std::string address;
    address.reserve(limit);
    const auto append = [&](std::string_view piece) {
        address.append(piece.substr(0, limit - address.size()));
        return address.size() < limit;
    };
    std::size_t from = 0;
    for (auto at = urlTemplate.find(kDomainPlaceholder); at != std::string_view::npos;
         at = urlTemplate.find(kDomainPlaceholder, from)) {
        if (!append(urlTemplate.substr(from, at - from)) || !append(domain)) {
            return address;
        }
        from = at + kDomainPlaceholder.size();
    }
    append(urlTemplate.substr(from));
    return address;
}

// `address` without a character its end cut in two.
std::string wholeCharacters(std::string address) {
    std::size_t end = address.size();
    while (end > 0 && (static_cast<unsigned char>(address[end - 1]) & 0xC0) == 0x80) {
        --end;
    }
    if (end > 0 && static_cast<unsigned char>(address[end - 1]) >= 0xC0) {
        const auto lead = static_cast<unsigned char>(address[end - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (address.size() - (end - 1) < length) {
            address.resize(end - 1);
        }
    }
    return address;
}

}  // namespace

std::string substituteDomain(std::string_view urlTemplate, std::string_view domain) {
    // Counted first, so that a thousand placeholders and a long domain allocate no more than
    // their row shows.
    const std::size_t count = placeholders(urlTemplate);
    const std::size_t kept = urlTemplate.size() - count * kDomainPlaceholder.size();
    if (kept > kMaxAddressBytes ||
        (count > 0 && domain.size() > (kMaxAddressBytes - kept) / count)) {
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        const std::size_t bytes = count > 0 && domain.size() > (most - kept) / count
                                      ? most
                                      : kept + count * domain.size();
        std::string shown = built(urlTemplate, domain, std::min(bytes, kMaxShownAddressBytes));
        throw AddressTooLong(
            bytes, shown.size() < bytes ? wholeCharacters(std::move(shown)) : std::move(shown));
    }
    return built(urlTemplate, domain, kept + count * domain.size());
}

std::string progressText(int recordCount, int sequenceNumber) {
    return "共条" + std::to_string(recordCount) + "记录，当前第" + std::to_string(sequenceNumber) +
           "条";
}

}  // namespace linkcaster
