#include <stdexcept>

#include "submit/modern/page_checker.h"

namespace linkcaster {

struct PageChecker::Handles {};

int checkThreads(int fetches) {
    return fetches;
}

PageChecker::PageChecker(const RunSettings&, std::stop_token, int) {
    throw std::runtime_error("this build has no modern run: it was made without libcurl");
}

PageChecker::~PageChecker() = default;

verify::PageCheck PageChecker::check(const std::string&, std::string_view) {
    return {};
}

http::RobotsRules PageChecker::robotsFor(const std::string&) {
    return {};
}

}  // namespace linkcaster
