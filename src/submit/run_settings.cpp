#include "submit/run_settings.h"

#include <algorithm>

#include "linkcaster/version.h"

namespace linkcaster {

std::string RunSettings::defaultUserAgent() {
    return "Linkcaster/" LINKCASTER_VERSION;
}

int perHostLimit(const RunSettings& s) {
    return s.perHost.value_or(std::min(kDefaultPerHost, s.inFlight));
}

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
    if (s.perHost && (*s.perHost < 1 || *s.perHost > perHostHigh)) {
        problems.push_back("requests per host must be " + range(1, perHostHigh));
    }
    if (s.maxRedirects < 0 || s.maxRedirects > kMaxRedirectsLimit) {
        problems.push_back("redirects must be " + range(0, kMaxRedirectsLimit));
    }
    if (s.timeout.count() <= 0) {
        problems.push_back("the time-out must be above 0 ms");
    }
    if (s.perHostInterval.count() < 0) {
        problems.push_back("the interval per host must not be negative");
    }
    // A header line cannot hold a line break; the library would send it as it is.
    for (const char c : s.userAgent) {
        if (c == '\r' || c == '\n' || c == '\0') {
            problems.push_back("the User-Agent must be one line");
            break;
        }
    }
    if (s.caFile.find('\0') != std::string::npos) {
        problems.push_back("the CA file name holds a NUL character");
    }
    return problems;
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
