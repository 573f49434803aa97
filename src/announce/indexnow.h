#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::announce {

class RunCheck;
struct Site;

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";
// The most URLs one IndexNow request may carry; more go in further requests.
inline constexpr std::size_t kMaxIndexNowUrls = 10'000;
// A URL submitted to IndexNow is not submitted again before this much time has passed.
inline constexpr std::chrono::minutes kIndexNowResubmitWait{10};
inline constexpr std::size_t kMinKeyLength = 8;
inline constexpr std::size_t kMaxKeyLength = 128;
// The most of a key file read: a key is at most kMaxKeyLength characters, a line end and blanks
// around it aside.
inline constexpr std::size_t kMaxKeyFile = 4 * 1024;

// 8 to 128 of a-z, A-Z, 0-9 and '-', as IndexNow takes keys.
bool validIndexNowKey(std::string_view key);

// The body of one IndexNow request: the JSON object {host, key, keyLocation, urlList}, the list
// being url(0) to url(count - 1).
std::string indexNowBody(std::string_view host, std::string_view key, std::string_view keyLocation,
                         std::size_t count,
                         const std::function<const std::string&(std::size_t)>& url);

// The bodies of the IndexNow requests for `urls`: one for each kMaxIndexNowUrls of them, in
// order; none when `urls` is empty.
std::vector<std::string> indexNowBodies(std::string_view host, std::string_view key,
                                        std::string_view keyLocation,
                                        std::span<const std::string> urls);

// A status with which an IndexNow endpoint refuses a submission for a reason it names: 400 (bad
// request), 403 (key not valid), 422 (URLs not on the host, or the key not matching), 429 (too
// many requests).
bool isIndexNowRefusal(int status);

// Whether a key file's body holds `key`: its text, blanks and line ends around it taken off.
bool keyFileMatches(std::string_view body, std::string_view key);

// The check that the key file at `site`'s key location holds its key, as a run makes it before
// its first indexnow: row.
std::unique_ptr<RunCheck> keyFileCheck(const Site& site);

}  // namespace linkcaster::announce
