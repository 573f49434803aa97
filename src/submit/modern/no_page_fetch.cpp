#include <stdexcept>

#include "submit/modern/page_fetch.h"

namespace linkcaster {

struct SiteFetcher::State {};

SiteFetcher::SiteFetcher(const RunSettings&, std::stop_token) {
    throw std::runtime_error("this build has no modern run: it was made without libcurl");
}

SiteFetcher::~SiteFetcher() = default;

announce::SiteFetched SiteFetcher::fetch(const std::string&, std::size_t) const {
    return {};
}

}  // namespace linkcaster
