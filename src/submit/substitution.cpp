#include "submit/substitution.h"

#include <limits>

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

}  // namespace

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
