/*
 * Checks run settings and translates the proxy and the engine mode to and from the words that
 * spell them. settingsProblems changes nothing and does not stop at the first problem: it gathers
 * a sentence for each and leaves the decision to its caller. The proxy setter does not judge what
 * it stores, so a URL is checked only once settingsProblems sees the settings.
 */
#include "submit/run_settings.h"

#include <algorithm>

#include "linkcaster/version.h"
#include "text/ascii.h"

namespace linkcaster {

std::string RunSettings::defaultUserAgent() {
    return "Linkcaster/" LINKCASTER_VERSION;
}

int perHostLimit(const RunSettings& s) {
    // With 8 requests in flight the default is 2, with 1 in flight it is 1. A number the user gave
    // is returned unclamped; settingsProblems reports one that is out of range.
    return s.perHost.value_or(std::min(kDefaultPerHost, s.inFlight));
}

namespace {

constexpr std::string_view kProxySchemes[] = {"http://", "socks5://", "socks5h://"};
constexpr std::string_view kNoProxy = "none";
constexpr std::string_view kEnvironmentProxy = "env";

bool isControl(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without this cast.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

}  // namespace

std::vector<std::string> settingsProblems(const RunSettings& s) {
    std::vector<std::string> problems;
    const auto range = [](int low, int high) {
        return std::to_string(low) + " to " + std::to_string(high);
    };
    if (s.inFlight < kMinInFlight || s.inFlight > kMaxInFlight) {
        problems.push_back("requests in flight must be " + range(kMinInFlight, kMaxInFlight));
    }
    // Checked against in-flight only when that is itself sound, so one mistake is named once.
    const int perHostHigh =
        s.inFlight >= kMinInFlight && s.inFlight <= kMaxInFlight ? s.inFlight : kMaxInFlight;
    // With 4 in flight, 5 per host is reported as outside 1 to 4. With 100 in flight the bound is
    // 64, so 5 per host adds no second problem.
    if (s.perHost && (*s.perHost < 1 || *s.perHost > perHostHigh)) {
        problems.push_back("requests per host must be " + range(1, perHostHigh));
    }
    if (s.maxRedirects < 0 || s.maxRedirects > kMaxRedirectsLimit) {
        problems.push_back("redirects must be " + range(0, kMaxRedirectsLimit));
    }
    if (s.timeout.count() <= 0) {
        problems.push_back("the time-out must be above 0 ms");
    }
    // Zero, the default, is allowed here, unlike for the time-out: it sets no least time between
    // starts.
    if (s.perHostInterval.count() < 0) {
        problems.push_back("the interval per host must not be negative");
    }
    // The library would send a header value as it is, line breaks and terminal commands too.
    if (std::any_of(s.userAgent.begin(), s.userAgent.end(), isControl)) {
        problems.push_back("the User-Agent must be one line without control characters");
    }
    if (s.proxy == ProxyChoice::Given) {
        const bool known = std::any_of(
            std::begin(kProxySchemes), std::end(kProxySchemes), [&](std::string_view scheme) {
                return s.proxyUrl.size() > scheme.size() &&
                       text::equalsIgnoreCase(s.proxyUrl.substr(0, scheme.size()), scheme);
            });
        if (!known || std::any_of(s.proxyUrl.begin(), s.proxyUrl.end(), isControl)) {
            problems.push_back("the proxy must be an http:// or socks5:// address");
        }
    }
    for (auto& problem : announce::siteProblems(s.site)) {
        problems.push_back(std::move(problem));
    }
    if (s.caFile.find('\0') != std::string::npos) {
        problems.push_back("the CA file name holds a NUL character");
    }
    return problems;
}

std::string proxySpelling(const RunSettings& settings) {
    switch (settings.proxy) {
        case ProxyChoice::None:
            return std::string(kNoProxy);
        case ProxyChoice::Given:
            return settings.proxyUrl;
        case ProxyChoice::Environment:
            break;
    }
    // Environment leaves the switch to end here, so every path returns a spelling.
    return std::string(kEnvironmentProxy);
}

void setProxyFromSpelling(RunSettings& settings, std::string_view text) {
    // Cleared first so that no earlier URL outlives a change to "none" or "env". For the same
    // reason `text` must not be a view of this very string.
    settings.proxyUrl.clear();
    if (text == kNoProxy) {
        settings.proxy = ProxyChoice::None;
    } else if (text == kEnvironmentProxy) {
        settings.proxy = ProxyChoice::Environment;
    } else {
        // Any other text counts as a URL, even "None", since the words match only in lower case;
        // settingsProblems then reports the missing scheme.
        settings.proxy = ProxyChoice::Given;
        settings.proxyUrl = text;
    }
}

std::string_view engineModeName(EngineMode mode) {
    return mode == EngineMode::Modern ? "modern" : "exact";
}

std::optional<EngineMode> engineModeFromName(std::string_view name) {
    if (name == "exact") {
        return EngineMode::Exact;
    }
    if (name == "modern") {
        return EngineMode::Modern;
    }
    return std::nullopt;
}

}  // namespace linkcaster
