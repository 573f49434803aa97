#include "submit/substitution.h"

namespace linkcaster {

std::string substituteDomain(std::string_view urlTemplate, std::string_view domain) {
    // UTF-8 never has an ASCII byte inside a multi-byte character, so a byte search cannot
    // start a match in the middle of one.
    std::string address;
    address.reserve(urlTemplate.size() + domain.size());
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
