#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "announce/site.h"
#include "http/client_timeouts.h"
#include "journal/limits.h"

namespace linkcaster {

// How a run fetches its addresses. Exact: the program's own HTTP/1.1 client, one request at a
// time, on a wire its tests fix byte for byte. Modern: a well-kept HTTP library with https,
// redirects and many requests in flight.
enum class EngineMode { Exact, Modern };

// A run waits for each response as long as the exact client does unless told otherwise.
inline constexpr std::chrono::milliseconds kReadTimeout = http::kDefaultReadTimeout;

inline constexpr int kMinInFlight = 1;
inline constexpr int kMaxInFlight = 256;
// Requests at once to one host when the settings name no number, unless fewer are in flight.
inline constexpr int kDefaultPerHost = 2;
inline constexpr int kMaxRedirectsLimit = 50;
// The longest Retry-After a run waits for before trying a 429 or 503 once more.
inline constexpr std::chrono::seconds kMaxRetryAfter{30};
// The longest a host is held for its Retry-After, in this run and the runs after it.
using journal::kMaxHold;

// The most of a CA file (--ca-file) read: Debian's whole bundle is about 200 KiB.
inline constexpr std::uintmax_t kMaxCaFileMiB = 16;
inline constexpr std::uintmax_t kMaxCaFileBytes = kMaxCaFileMiB * 1024 * 1024;

// Where the modern run's requests go first. The exact run never uses a proxy.
enum class ProxyChoice {
    Environment,  // as http_proxy, https_proxy and no_proxy (any letter case) say
    None,         // straight to every service, whatever the environment says
    Given,        // through RunSettings::proxyUrl
};

// The settings a run is made with; the window keeps them, the tool takes them as options.
struct RunSettings {
    EngineMode mode = EngineMode::Exact;
    int inFlight = 8;  // requests at once, kMinInFlight..kMaxInFlight (modern only)
    // Requests at once to one host, 1..inFlight (modern only); unset: see perHostLimit.
    std::optional<int> perHost;
    int maxRedirects = 5;  // redirects followed, 0..kMaxRedirectsLimit (modern only)
    // Exact: the read time-out. Modern: one budget for the whole row, from its first request's
    // start: connecting, redirects and a Retry-After wait included.
    std::chrono::milliseconds timeout = kReadTimeout;
    std::string userAgent = defaultUserAgent();  // modern only; the exact run's head is fixed
    std::string caFile;  // an extra CA bundle (PEM) trusted beside the system's; empty for none
    std::chrono::milliseconds perHostInterval{0};  // least time between two starts at one host
    ProxyChoice proxy = ProxyChoice::Environment;  // modern only
    std::string proxyUrl;  // for ProxyChoice::Given: http://HOST:PORT or socks5://HOST:PORT
    // Who the xmlrpc:, websub: and indexnow: templates announce, as the user gave it (modern
    // only); empty fields take their defaults from the run's domain.
    announce::Site site;
    // Post to IndexNow without first checking that the key file holds the key.
    bool skipKeyCheck = false;
    // Send every page and ping whether anything changed or not (the ledger's 10-minute rule
    // aside); otherwise only what is new or changed goes (modern only).
    bool announceAll = false;
    // Fetch and hash each page whose sitemap gives no lastmod, to tell whether it changed.
    bool changedByContent = false;

    // The program's name and version, as the modern run sends it unless told otherwise.
    static std::string defaultUserAgent();
};

// The requests at once to one host that `settings` allow: perHost when set, else
// kDefaultPerHost or inFlight, whichever is fewer, so that a lower in-flight number never makes
// the default wrong.
int perHostLimit(const RunSettings& settings);

// Every problem with `settings`, one plain sentence each; empty when they can be used.
std::vector<std::string> settingsProblems(const RunSettings& settings);

// "none", "env" or the proxy's URL: the spelling of the tool's --proxy and of the saved
// settings.
std::string proxySpelling(const RunSettings& settings);
// Sets the proxy of `settings` as `text`, spelled so, says; settingsProblems judges a URL.
void setProxyFromSpelling(RunSettings& settings, std::string_view text);

// "exact" or "modern": the spelling of the tool's --mode and of the saved settings.
std::string_view engineModeName(EngineMode mode);
// The mode `name` spells, or nullopt.
std::optional<EngineMode> engineModeFromName(std::string_view name);

}  // namespace linkcaster
