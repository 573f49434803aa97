#include "run/run_journal.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "db/link_database.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "http/address.h"
#include "journal/content_hash.h"
#include "submit/substitution.h"
#include "text/ascii.h"
#include "text/json.h"
#include "text/time_text.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

// URLs as a setting keeps them: one text, a line each.
std::string joinedLines(const std::vector<std::string>& urls) {
    std::string lines;
    std::size_t size = 0;
    for (const std::string& url : urls) {
        size += url.size() + 1;
    }
    lines.reserve(size);  // made once: a list may be 100,000 pages
    for (const std::string& url : urls) {
        if (!lines.empty()) {
            lines += '\n';
        }
        lines += url;
    }
    return lines;
}

std::vector<std::string> splitLines(const std::string& value) {
    std::vector<std::string> urls;
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t end = std::min(value.find('\n', at), value.size());
        if (end > at) {
            urls.push_back(value.substr(at, end - at));
        }
        at = end + 1;
    }
    return urls;
}

}  // namespace

std::string settingsJson(const RunSettings& s) {
    std::string json = "{\"mode\":";
    text::appendJsonString(json, engineModeName(s.mode));
    json += ",\"timeout_ms\":" + std::to_string(s.timeout.count());
    json += ",\"parallel\":" + std::to_string(s.inFlight);
    json += ",\"per_host\":" + std::to_string(perHostLimit(s));
    json += ",\"max_redirects\":" + std::to_string(s.maxRedirects);
    json += ",\"user_agent\":";
    text::appendJsonString(json, s.userAgent);
    json += ",\"ca_file\":";
    text::appendJsonString(json, s.caFile);
    json += ",\"proxy\":";
    text::appendJsonString(json, proxySpelling(s));
    json += ",\"per_host_interval_ms\":" + std::to_string(s.perHostInterval.count());
    // The site's identity, where the user gave it.
    const std::pair<const char*, const std::string*> site[] = {
        {"site_name", &s.site.name},
        {"site_url", &s.site.url},
        {"feed", &s.site.feed},
        {"indexnow_key", &s.site.indexNowKey},
        {"indexnow_key_location", &s.site.keyLocation},
    };
    for (const auto& [name, value] : site) {
        if (!value->empty()) {
            json += ",\"" + std::string(name) + "\":";
            text::appendJsonString(json, *value);
        }
    }
    if (s.skipKeyCheck) {
        json += ",\"skip_key_check\":true";
    }
    if (s.announceAll) {
        json += ",\"announce_all\":true";
    }
    if (s.changedByContent) {
        json += ",\"changed_by_content\":true";
    }
    if (!s.site.sitemaps.empty()) {
        json += ",\"sitemaps\":";
        text::appendJsonString(json, joinedLines(s.site.sitemaps));
    }
    json += "}";
    return json;
}

namespace {

template <typename T>
T recordedNumber(const std::string& name, const std::string& text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("the run's recorded setting " + name + " is not a number: '" +
                                 text + "'");
    }
    return value;
}

}  // namespace

RunSettings settingsFromJournal(const std::map<std::string, std::string>& members) {
    RunSettings s;
    for (const auto& [name, value] : members) {
        if (name == "mode") {
            const auto mode = engineModeFromName(value);
            if (!mode) {
                throw std::runtime_error("the run's recorded mode '" + value + "' is unknown");
            }
            s.mode = *mode;
        } else if (name == "timeout_ms") {
            s.timeout = std::chrono::milliseconds(recordedNumber<std::int64_t>(name, value));
        } else if (name == "parallel") {
            s.inFlight = recordedNumber<int>(name, value);
        } else if (name == "per_host") {
            s.perHost = recordedNumber<int>(name, value);
        } else if (name == "max_redirects") {
            s.maxRedirects = recordedNumber<int>(name, value);
        } else if (name == "user_agent") {
            s.userAgent = value;
        } else if (name == "ca_file") {
            s.caFile = value;
        } else if (name == "proxy") {
            setProxyFromSpelling(s, value);
        } else if (name == "site_name") {
            s.site.name = value;
        } else if (name == "site_url") {
            s.site.url = value;
        } else if (name == "feed") {
            s.site.feed = value;
        } else if (name == "indexnow_key") {
            s.site.indexNowKey = value;
        } else if (name == "indexnow_key_location") {
            s.site.keyLocation = value;
        } else if (name == "urls") {
            s.site.urls = splitLines(value);
        } else if (name == "sitemaps") {
            s.site.sitemaps = splitLines(value);
        } else if (name == "announce_all") {
            s.announceAll = value == "true" || value == "1";
        } else if (name == "changed_by_content") {
            s.changedByContent = value == "true" || value == "1";
        } else if (name == "skip_key_check") {
            s.skipKeyCheck = value == "true" || value == "1";
        } else if (name == "per_host_interval_ms") {
            s.perHostInterval =
                std::chrono::milliseconds(recordedNumber<std::int64_t>(name, value));
        }
    }
    return s;
}

journal::RunInfo runInfoFor(std::string domain, const RunSettings& settings,
                            const LinkDatabase& database, const SkipRules& skips) {
    journal::RunInfo info;
    info.domain = std::move(domain);
    info.mode = std::string(engineModeName(settings.mode));
    info.settings = settingsJson(settings);
    // What the journal left out shaped the run as much as its settings did.
    std::string rules;
    if (skips.deadAfter) {
        rules += ",\"quarantine_after\":" + std::to_string(*skips.deadAfter);
    }
    if (skips.cooldown) {
        rules += ",\"cooldown_minutes\":" + std::to_string(skips.cooldown->count());
    }
    info.settings.insert(info.settings.size() - 1, rules);
    info.linkDatabase = utf8FromPath(database.file());
    info.linkDatabaseHash = journal::fileContentHash(database.file());
    info.placeholder = std::string(kDomainPlaceholder);
    // The pages a resume or retry announces again, read back as the settings' urls: one text, a
    // line each, as a URL holds no line break and the journal reads its settings as texts.
    info.pages = settings.site.urls;
    return info;
}

namespace {

// Makes the addresses of a run as the run makes them, from the rows of its template query.
class TargetMaker {
  public:
    explicit TargetMaker(std::string domain) : domain_(std::move(domain)) {}

    // The target of the template query's row `at`.
    journal::Target make(const TemplateQuery::Snapshot& rows, std::size_t at) {
        journal::Target target;
        target.sequence = static_cast<std::int32_t>(at + 1);
        if (const auto id = rows.value(at, kLinkIdColumn)) {
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), value);
            if (ec == std::errc() && end == id->data() + id->size()) {
                target.templateId = value;
            }
        }
        target.templateText = rows.value(at, kLinkTemplateColumn);
        if (target.templateText) {
            try {
                address_ = substituteDomain(*target.templateText, domain_);
            } catch (const AddressTooLong& e) {
                address_ = e.address();  // the run refuses it, and shows it so
            }
        }
        target.address = address_;
        return target;
    }

  private:
    std::string domain_;
    // As in the run, a NULL template's row keeps the address before it.
    std::string address_;
};

}  // namespace

void recordTargets(const TemplateQuery& query, std::string_view domain,
                   journal::RunRecorder& recorder) {
    // Held by the recorder until it has drawn the last: the run may close its query first.
    auto rows = query.snapshot();
    if (!rows) {
        return;
    }
    auto maker = std::make_shared<TargetMaker>(std::string(domain));
    auto next = std::make_shared<std::size_t>(0);
    const auto count = static_cast<std::int64_t>(rows->size());
    recorder.addTargets(
        [rows = std::move(rows), maker, next]() -> std::optional<journal::Target> {
            if (*next >= rows->size()) {
                return std::nullopt;
            }
            return maker->make(*rows, (*next)++);
        },
        count);
}

journal::Outcome outcomeOf(const ResultRow& row) {
    journal::Outcome o;
    o.sequence = row.sequence;
    o.address = row.address;
    o.ok = row.success;
    o.status = row.status;
    o.reason = row.reason;
    o.reasonText = englishText(row.reason);
    o.outcomeClass = row.outcome;
    o.finalAddress = row.finalAddress;
    o.elapsed = row.elapsed;
    o.knownAt = std::chrono::system_clock::now();
    if (row.hold) {
        o.hold = journal::Hold{row.hold->host,
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   row.hold->until.time_since_epoch())
                                   .count(),
                               row.hold->status};
    }
    return o;
}

std::function<std::optional<Reason>(const std::string& address)> heldHosts(
    journal::Journal& journal) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto holds = std::make_shared<const std::map<std::string, journal::Hold>>(journal.holds(now));
    if (holds->empty()) {
        return {};
    }
    return [holds](const std::string& address) -> std::optional<Reason> {
        http::LastTarget last;
        std::string origin;
        try {
            const auto parts = http::parseAddress(address, last, http::AddressText::Utf8);
            origin = holdOrigin(parts.host, parts.port);
        } catch (const std::exception&) {
            return std::nullopt;  // the engine says what is wrong with it
        }
        const auto held = holds->find(origin);
        if (held == holds->end()) {
            return std::nullopt;
        }
        return Reason(ReasonCode::HostHeld,
                      {text::isoUtc(held->second.until), std::to_string(held->second.status)});
    };
}

journal::RunState runStateOf(RunEnd end) {
    switch (end) {
        case RunEnd::Completed:
            return journal::RunState::Completed;
        case RunEnd::Stopped:
            return journal::RunState::Stopped;
        case RunEnd::Failed:
            return journal::RunState::Failed;
    }
    return journal::RunState::Failed;
}

void JournalingHost::appendRow(ResultRow row) {
    journal::Outcome outcome = outcomeOf(row);
    // Only the journal keeps the pages (what each was answered, what IndexNow took): they are
    // handed over, not copied.
    outcome.indexNowSubmitted = std::move(row.indexNowSubmitted);
    outcome.pagesAnswered = std::move(row.pagesAnswered);
    recorder_.add(std::move(outcome));
    inner_.appendRow(std::move(row));
}

}  // namespace linkcaster
