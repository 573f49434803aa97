/*
 * Checks IndexNow keys, builds the JSON bodies that submit URLs, and judges the replies: a
 * submission's status and a key file's text. The functions share no state. Building bodies does
 * not check the key, so that is left to the caller.
 */
#include "announce/indexnow.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/json.h"

namespace linkcaster::announce {

bool validIndexNowKey(std::string_view key) {
    return key.size() >= kMinKeyLength && key.size() <= kMaxKeyLength &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-';
           });
}

std::vector<std::string> indexNowBodies(std::string_view host, std::string_view key,
                                        std::string_view keyLocation,
                                        std::span<const std::string> urls) {
    std::vector<std::string> bodies;
    for (std::size_t first = 0; first < urls.size(); first += kMaxIndexNowUrls) {
        // The last batch takes what is left, since a subspan past the end is undefined: 25,000
        // URLs make batches of 10,000, 10,000 and 5,000.
        const auto batch = urls.subspan(first, std::min(kMaxIndexNowUrls, urls.size() - first));
        std::string body = "{\"host\":";
        text::appendJsonString(body, host);
        body += ",\"key\":";
        text::appendJsonString(body, key);
        body += ",\"keyLocation\":";
        text::appendJsonString(body, keyLocation);
        body += ",\"urlList\":[";
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (i > 0) {
                body += ',';
            }
            text::appendJsonString(body, batch[i]);
        }
        body += "]}";
        bodies.push_back(std::move(body));
    }
    return bodies;
}

bool isIndexNowRefusal(int status) {
    return status == 400 || status == 403 || status == 422 || status == 429;
}

bool keyFileMatches(std::string_view body, std::string_view key) {
    // Without the empty test, a blank file would match an empty key. Letter case counts.
    return !key.empty() && text::trim(body) == key;
}

}  // namespace linkcaster::announce
