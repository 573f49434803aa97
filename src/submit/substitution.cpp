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

AddressTooLong::AddressTooLong(std::size_t bytes)
    : std::length_error(englishText(tooLongReason(bytes))), reason_(tooLongReason(bytes)) {}

std::string substituteDomain(std::string_view urlTemplate, std::string_view domain) {
    // Counted first, so that a thousand placeholders and a long domain allocate nothing.
    const std::size_t count = placeholders(urlTemplate);
    const std::size_t kept = urlTemplate.size() - count * kDomainPlaceholder.size();
    if (kept > kMaxAddressBytes ||
        (count > 0 && domain.size() > (kMaxAddressBytes - kept) / count)) {
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        throw AddressTooLong(count > 0 && domain.size() > (most - kept) / count
                                 ? most
                                 : kept + count * domain.size());
    }
    // UTF-8 never has an ASCII byte inside a multi-byte character, so a byte search cannot
    // start a match in the middle of one.
    std::string address;
    address.reserve(kept + count * domain.size());
    std::size_t from = 0;
    for (auto at = urlTemplate.find(kDomainPlaceholder); at != std::string_view::npos;
         at = urlTemplate.find(kDomainPlaceholder, from)) {
        address.append(urlTemplate.substr(from, at - from)).append(domain);
        from = at + kDomainPlaceholder.size();
    }
    address.append(urlTemplate.substr(from));
    return address;
}

std::string progressText(int recordCount, int sequenceNumber) {
    return "共条" + std::to_string(recordCount) + "记录，当前第" + std::to_string(sequenceNumber) +
           "条";
}

}  // namespace linkcaster
