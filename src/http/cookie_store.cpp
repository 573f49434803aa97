#include "http/cookie_store.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "http/address.h"
#include "http/http_date.h"
#include "text/ascii.h"

namespace linkcaster::http {
namespace {

// Beyond this a max-age only means "for the rest of the run"; the cap keeps the sum in range.
constexpr std::int64_t kMaxAgeLimitSeconds = 1'000'000'000'000;

using text::equalsIgnoreCase;
using text::toLowerAscii;
using text::trim;

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// The order of a request's cookies: longest path first (a path before any it begins with,
// letter case not counting), and equal paths as their cookies were taken.
template <typename Cookie>
bool sendsBefore(const Cookie* a, const Cookie* b) {
    const int paths = b->pathKey.compare(a->pathKey);  // descending, byte by byte as unsigned
    return paths != 0 ? paths < 0 : a->order < b->order;
}

std::string_view withoutQuotes(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// RFC 6265's reading: an optional "-" and decimal digits, nothing else; anything else is ignored.
std::optional<std::int64_t> parseMaxAge(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = std::min(value * 10 + (c - '0'), kMaxAgeLimitSeconds);
    }
    return negative ? -value : value;
}

struct SplitAttribute {
    std::string_view name;
    std::string_view value;
};

SplitAttribute splitAttribute(std::string_view part) {
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
        return {trim(part), {}};
    }
    return {trim(part.substr(0, equals)), trim(part.substr(equals + 1))};
}

struct SetCookie {
    std::string_view name;
    std::string_view value;
    std::optional<std::string_view> domain;
    std::optional<std::string_view> path;
    std::optional<std::string_view> expires;
    std::optional<std::string_view> maxAge;
    bool secure = false;
};

// Parts split at ";" and trimmed: "name=value" first, then the attributes this store reads.
std::optional<SetCookie> parseSetCookie(std::string_view line) {
    // As RFC 6265bis: a control character (a tab aside) anywhere ignores the whole line, so no
    // peer can slip a CR or NUL into the head of a later request.
    if (std::any_of(line.begin(), line.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t') || byte == 0x7F;
        })) {
        return std::nullopt;
    }
    const std::size_t firstSemicolon = line.find(';');
    const std::string_view pair = trim(line.substr(0, firstSemicolon));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    SetCookie cookie;
    cookie.name = trim(pair.substr(0, equals));
    cookie.value = trim(pair.substr(equals + 1));
    // As RFC 6265: a pair without a name cannot be sent back as one, so it is not taken.
    if (cookie.name.empty() ||
        cookie.name.size() + cookie.value.size() > kMaxCookieNameValueBytes) {
        return std::nullopt;
    }

    std::string_view rest = firstSemicolon == std::string_view::npos
                                ? std::string_view{}
                                : line.substr(firstSemicolon + 1);
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const auto [attribute, attributeValue] = splitAttribute(rest.substr(0, semicolon));
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        // A repeated attribute: the last one counts. An empty domain is a domain no host
        // fits; an empty path counts as absent.
        if (equalsIgnoreCase(attribute, "domain")) {
            cookie.domain = attributeValue;
        } else if (equalsIgnoreCase(attribute, "path")) {
            const std::string_view unquoted = withoutQuotes(attributeValue);
            if (!unquoted.empty()) {
                cookie.path = unquoted;
            }
        } else if (equalsIgnoreCase(attribute, "expires")) {
            cookie.expires = attributeValue;
        } else if (equalsIgnoreCase(attribute, "max-age")) {
            cookie.maxAge = attributeValue;
        } else if (equalsIgnoreCase(attribute, "secure")) {
            cookie.secure = true;
        }
    }
    // An overlong domain or path drops the cookie: falling back to the request's own would
    // send it where its attribute did not.
    const auto overlong = [](const std::optional<std::string_view>& value) {
        return value && value->size() > kMaxCookieAttributeValueBytes;
    };
    if (overlong(cookie.domain) || overlong(cookie.path)) {
        return std::nullopt;
    }
    return cookie;
}

}  // namespace

// Keeping: an IPv4 host sets cookies for itself only; a name sets them for itself, or with a
// leading dot for its parent (the host less its first label).
bool domainFitsHost(std::string_view domain, std::string_view host) {
    if (parseIpv4Literal(host) || domain.empty() || domain.front() != '.') {
        return domain == host;
    }
    const std::size_t dot = host.find('.');
    return dot != std::string_view::npos && domain == host.substr(dot);
}

// Sending: the host is the domain, or for a dotted domain lies within it.
bool hostMatchesDomain(std::string_view host, std::string_view domain) {
    return equalsIgnoreCase(host, domain) ||
           (!domain.empty() && domain.front() == '.' && endsWithIgnoreCase(host, domain));
}

// Sending: the request's directory path begins with the cookie's path.
bool pathMatches(std::string_view directory, std::string_view cookiePath) {
    return directory.starts_with(cookiePath);
}

void CookieStore::take(std::string_view setCookieValue, std::string_view requestHost,
                       std::string_view requestDirectory, time_point now) {
    const std::optional<SetCookie> parsed = parseSetCookie(setCookieValue);
    if (!parsed) {
        return;
    }
    const std::string_view cookieDomain = parsed->domain.value_or(requestHost);
    if (!domainFitsHost(cookieDomain, requestHost)) {
        return;
    }

    Cookie cookie;
    cookie.name = parsed->name;
    cookie.nameKey = toLowerAscii(parsed->name);
    cookie.nameHash = std::hash<std::string>{}(cookie.nameKey);
    cookie.value = parsed->value;
    // Without a path the cookie goes to the default path of RFC 6265: the directory of the
    // request that set it.
    cookie.path =
        parsed->path.value_or(requestDirectory.empty() ? std::string_view{"/"} : requestDirectory);
    cookie.pathKey = toLowerAscii(cookie.path);
    cookie.secure = parsed->secure;
    const Expiry nowMs = std::chrono::time_point_cast<std::chrono::milliseconds>(now);
    if (parsed->expires) {
        // An expires value that cannot be read counts as passed; it then outranks max-age.
        const std::optional<std::chrono::sys_seconds> date = parseHttpDate(*parsed->expires);
        cookie.expires = true;
        cookie.expiry = date ? Expiry{*date} : Expiry::min();
    } else if (const std::optional<std::int64_t> seconds =
                   parsed->maxAge ? parseMaxAge(*parsed->maxAge) : std::nullopt) {
        cookie.expires = true;
        cookie.expiry = *seconds <= 0 ? Expiry::min() : nowMs + std::chrono::seconds{*seconds};
    }
    if (cookie.expires) {
        soonestExpiry_ = std::min(soonestExpiry_, cookie.expiry);
    }

    const std::string key = toLowerAscii(cookieDomain);
    auto found = domains_.find(key);
    const auto full = [&] {
        return found != domains_.end() && found->second.size() >= kMaxCookiesPerDomain;
    };
    if (found != domains_.end()) {
        auto same = std::find_if(found->second.begin(), found->second.end(), [&](const Cookie& c) {
            return c.nameHash == cookie.nameHash && c.nameKey == cookie.nameKey;
        });
        if (same != found->second.end()) {
            // A replacement keeps its place among cookies of equal path, as RFC 6265 keeps
            // the creation time.
            cookie.order = same->order;
            *same = std::move(cookie);
            return;
        }
    }
    // Expired cookies go before live ones; a sweep may empty and drop this domain's bucket.
    if ((full() || count_ >= kMaxCookies) && sweep(nowMs)) {
        found = domains_.find(key);
    }
    if (full()) {
        found->second.pop_front();
        --count_;
    } else if (count_ >= kMaxCookies) {
        evictOldestOverall();
        found = domains_.find(key);
    }
    if (found == domains_.end()) {
        found = domains_.try_emplace(key).first;
    }
    cookie.order = nextOrder_++;
    found->second.push_back(std::move(cookie));
    ++count_;
}

void CookieStore::evictOldestOverall() {
    auto oldest = domains_.end();
    for (auto it = domains_.begin(); it != domains_.end(); ++it) {
        if (oldest == domains_.end() || it->second.front().order < oldest->second.front().order) {
            oldest = it;
        }
    }
    if (oldest == domains_.end()) {
        return;
    }
    oldest->second.erase(oldest->second.begin());
    --count_;
    if (oldest->second.empty()) {
        domains_.erase(oldest);
    }
}

void CookieStore::removeExpired(time_point now) {
    sweep(std::chrono::time_point_cast<std::chrono::milliseconds>(now));
}

bool CookieStore::sweep(Expiry now) {
    if (soonestExpiry_ > now) {
        return false;
    }
    soonestExpiry_ = Expiry::max();
    for (auto it = domains_.begin(); it != domains_.end();) {
        count_ -= std::erase_if(it->second,
                                [&](const Cookie& c) { return c.expires && c.expiry <= now; });
        for (const Cookie& c : it->second) {
            if (c.expires) {
                soonestExpiry_ = std::min(soonestExpiry_, c.expiry);
            }
        }
        it = it->second.empty() ? domains_.erase(it) : std::next(it);
    }
    return true;
}

// The cookies filed under `key` that go to a request in `directory`, oldest first.
void CookieStore::collect(const std::string& key, std::string_view directory, bool secure,
                          std::vector<const Cookie*>& into) const {
    const auto found = domains_.find(key);
    if (found == domains_.end()) {
        return;
    }
    for (const Cookie& cookie : found->second) {
        if ((secure || !cookie.secure) && !cookie.value.empty() &&
            pathMatches(directory, cookie.path)) {
            into.push_back(&cookie);
        }
    }
}

std::string CookieStore::cookieHeaderValue(std::string_view host, std::string_view directory,
                                           bool secure) const {
    std::vector<const Cookie*> matches;
    if (domains_.empty()) {
        return {};
    }
    // hostMatchesDomain's domains for `host`, looked up rather than each tried: the host itself,
    // and each of its tails that starts at a dot.
    const std::string lower = toLowerAscii(host);
    collect(lower, directory, secure, matches);
    for (std::size_t dot = lower.find('.', 1); dot != std::string::npos;
         dot = lower.find('.', dot + 1)) {
        collect(lower.substr(dot), directory, secure, matches);
    }
    // One bucket's cookies of one path are in order already, as they mostly are.
    if (!std::is_sorted(matches.begin(), matches.end(), sendsBefore<Cookie>)) {
        std::sort(matches.begin(), matches.end(), sendsBefore<Cookie>);
    }

    std::string header;
    for (const Cookie* cookie : matches) {
        if (!header.empty()) {
            header += "; ";
        }
        header += cookie->name;
        header += '=';
        header += cookie->value;
    }
    return header;
}

}  // namespace linkcaster::http
