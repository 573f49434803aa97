#include "verify/page_check.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "text/ascii.h"
#include "text/utf.h"
#include "verify/charset.h"
#include "verify/html_scan.h"
#include "verify/web_address.h"

namespace linkcaster::verify {

namespace {

constexpr std::array<std::string_view, 8> kLinkStateNames{
    "followed", "ugc", "sponsored", "nofollow", "mention", "script", "none", "unchecked"};
constexpr std::array<std::string_view, 6> kBlockedByNames{"",       "status", "robots",
                                                          "header", "meta",   "canonical"};

// A page's <meta charset> is looked for this far into it, as browsers look.
constexpr std::size_t kCharsetScanBytes = 1024;
// A best link's text is kept up to this many bytes before it is folded and cut.
constexpr std::size_t kMaxAnchorBytes = kMaxAnchorCharacters * 8;

// Elements whose text no one sees, and those that do not break a line of text.
constexpr std::array<std::string_view, 3> kHiddenElements{"template", "script", "style"};
constexpr std::array<std::string_view, 13> kInlineElements{
    "a", "abbr", "b", "bdi", "cite", "code", "em", "font", "i", "small", "span", "strong", "u"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    // Called twice for each element of a page: most names differ in length or first letter.
    return std::any_of(names.begin(), names.end(), [name](std::string_view n) {
        return n.size() == name.size() && !n.empty() && n.front() == name.front() && n == name;
    });
}

// The ASCII-space separated tokens of `list`, lower case.
template <typename Take>
void forEachToken(std::string_view list, Take take) {
    while (!list.empty()) {
        while (!list.empty() && text::isSpaceAscii(list.front())) {
            list.remove_prefix(1);
        }
        std::size_t end = 0;
        while (end < list.size() && !text::isSpaceAscii(list[end])) {
            ++end;
        }
        if (end > 0) {
            take(text::toLowerAscii(list.substr(0, end)));
        }
        list.remove_prefix(end);
    }
}

// The link a rel value leaves: the strongest restriction among its tokens counts.
LinkState linkByRel(const char* rel) {
    LinkState state = LinkState::Followed;
    forEachToken(rel != nullptr ? rel : "", [&](const std::string& token) {
        const LinkState restricted = token == "nofollow"    ? LinkState::Nofollow
                                     : token == "sponsored" ? LinkState::Sponsored
                                     : token == "ugc"       ? LinkState::Ugc
                                                            : LinkState::Followed;
        state = std::max(state, restricted);
    });
    return state;
}

// Runs of white space (ASCII, U+00A0, U+3000) as one space, none at either end, at most
// kMaxAnchorCharacters characters.
std::string folded(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    bool space = false;
    while (!text.empty() && characters < kMaxAnchorCharacters) {
        const text::Utf8Char c = text::decodeUtf8Char(text);
        const bool white = c.code < 0x80 ? text::isSpaceAscii(static_cast<char>(c.code))
                                         : c.code == 0xA0 || c.code == 0x3000;
        if (white) {
            space = !out.empty();
        } else {
            if (space) {
                out += ' ';
                ++characters;
                space = false;
            }
            if (characters < kMaxAnchorCharacters) {
                out.append(text.substr(0, c.length));
                ++characters;
            }
        }
        text.remove_prefix(c.length);
    }
    return out;
}

bool isHostChar(char c) {
    return text::isAlphaAscii(c) || text::isDigitAscii(c) || c == '-' || c == '_';
}

// Whether `needle`, lower case, stands in `haystack` (lower-cased ASCII) as a host of its own:
// no host letter before it (a '.' may be, for a subdomain), none after it, and no further label.
bool mentions(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) {
        return false;
    }
    for (auto at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + 1)) {
        const auto end = at + needle.size();
        const bool before = at > 0 && isHostChar(haystack[at - 1]);
        const bool after =
            end < haystack.size() &&
            (isHostChar(haystack[end]) ||
             (haystack[end] == '.' && end + 1 < haystack.size() && isHostChar(haystack[end + 1])));
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

// The charset a <meta> in the first bytes of a page declares.
class CharsetScanner final : public HtmlHandler {
  public:
    std::string charset;

    void open(std::string_view name, const Attributes& attributes) override {
        if (name != "meta" || !charset.empty()) {
            return;
        }
        if (const char* value = attributes.find("charset")) {
            charset = text::trim(value);
        } else if (const char* equiv = attributes.find("http-equiv");
                   equiv != nullptr && text::equalsIgnoreCase(text::trim(equiv), "content-type")) {
            const char* content = attributes.find("content");
            charset = charsetOfContentType(content != nullptr ? content : "");
        }
    }
    void close(std::string_view) override {}
    void text(std::string_view) override {}
};

// What a read of the page finds, element by element.
class PageScanner final : public HtmlHandler {
  public:
    PageScanner(const WebAddress& page, std::optional<WebAddress> base, std::string domain)
        : base_(base.value_or(page)), baseFixed_(base.has_value()), domain_(std::move(domain)) {}

    void open(std::string_view name, const Attributes& attributes) override;
    void close(std::string_view name) override;
    void text(std::string_view utf8) override;

    // A <base> came after a link, which it also governs: the page must be read again with it.
    std::optional<WebAddress> lateBase;
    LinkState best = LinkState::None;
    std::string bestAnchor;
    std::size_t links = 0;
    std::size_t scripts = 0;
    // The page's visible text as it stands, until a link is found: only a page without one
    // needs it, and only then is it folded to lower case and measured (visibleText).
    std::string visible;
    bool metaNoindex = false;
    std::optional<std::string> canonicalHref;

  private:
    void openLink(const Attributes& attributes, bool area);
    void finishLink();
    void openMeta(const Attributes& attributes);

    WebAddress base_;
    bool baseFixed_;
    bool baseSeen_ = false;
    bool linkSeen_ = false;
    std::string domain_;
    std::size_t depth_ = 0;
    std::size_t hiddenDepth_ = 0;  // open elements whose text is hidden
    std::optional<std::size_t> linkDepth_;
    LinkState linkState_ = LinkState::None;
    std::string linkText_;
};

void PageScanner::open(std::string_view name, const Attributes& attributes) {
    ++depth_;
    hiddenDepth_ += hiddenDepth_ > 0 || oneOf(kHiddenElements, name) ? 1 : 0;
    if (links == 0 && !oneOf(kInlineElements, name)) {
        visible += ' ';
    }
    if (name == "a" || name == "area") {
        openLink(attributes, name == "area");
    } else if (name == "img" && linkDepth_) {
        const char* alt = attributes.find("alt");
        linkText_.append(alt != nullptr ? alt : "");
    } else if (name == "base" && !baseSeen_ && attributes.find("href") != nullptr) {
        baseSeen_ = true;
        const auto resolved = resolveWebAddress(base_, attributes.find("href"));
        if (resolved && !baseFixed_ && linkSeen_) {
            lateBase = *resolved;
        } else if (resolved && !baseFixed_) {
            base_ = *resolved;
        }
    } else if (name == "meta") {
        openMeta(attributes);
    } else if (name == "link" && !canonicalHref && attributes.find("href") != nullptr) {
        forEachToken(attributes.find("rel") != nullptr ? attributes.find("rel") : "",
                     [&](const std::string& token) {
                         if (token == "canonical" && !canonicalHref) {
                             canonicalHref = attributes.find("href");
                         }
                     });
    } else if (name == "script") {
        ++scripts;
    }
}

void PageScanner::openLink(const Attributes& attributes, bool area) {
    finishLink();  // links do not nest
    const char* href = attributes.find("href");
    if (href == nullptr) {
        return;
    }
    linkSeen_ = true;
    const auto host = resolvedHost(base_, href);
    if (!host || !hostWithin(*host, domain_)) {
        return;
    }
    ++links;
    linkState_ = linkByRel(attributes.find("rel"));
    linkDepth_ = depth_;
    linkText_.clear();
    if (area) {
        const char* alt = attributes.find("alt");
        linkText_ = alt != nullptr ? alt : "";
        finishLink();
    }
}

void PageScanner::finishLink() {
    if (!linkDepth_) {
        return;
    }
    linkDepth_.reset();
    if (linkState_ < best) {
        best = linkState_;
        bestAnchor = folded(linkText_);
    }
}

void PageScanner::openMeta(const Attributes& attributes) {
    const char* who = attributes.find("name");
    const char* content = attributes.find("content");
    if (who == nullptr || content == nullptr) {
        return;
    }
    const auto crawler = text::toLowerAscii(text::trim(who));
    if ((crawler == "robots" || crawler == http::kSearchCrawler) &&
        http::directivesSayNoindex(content)) {
        metaNoindex = true;
    }
}

void PageScanner::close(std::string_view name) {
    if (depth_ > 0) {
        --depth_;
    }
    if (hiddenDepth_ > 0) {
        --hiddenDepth_;
    }
    if (linkDepth_ && depth_ < *linkDepth_) {
        finishLink();
    }
    if (links == 0 && !oneOf(kInlineElements, name)) {
        visible += ' ';
    }
}

void PageScanner::text(std::string_view utf8) {
    if (hiddenDepth_ > 0) {
        return;
    }
    if (linkDepth_ && linkText_.size() < kMaxAnchorBytes) {
        linkText_.append(utf8.substr(0, kMaxAnchorBytes - linkText_.size()));
    }
    if (links > 0) {
        return;  // the page's text counts only for a page without a link
    }
    visible.append(utf8);
}

// Lowers the ASCII letters of a page's visible text in place; gives how many of its bytes are
// not white space. Byte by byte over the whole page: the tests inline, not text::'s calls.
std::size_t visibleText(std::string& visible) {
    std::size_t bytes = 0;
    for (char& c : visible) {
        bytes += c == ' ' || (c >= '\t' && c <= '\r') ? 0 : 1;
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return bytes;
}

std::string charsetOf(const FetchedPage& page) {
    if (auto bom = charsetOfByteOrderMark(page.body); !bom.empty()) {
        return bom;
    }
    if (auto declared = charsetOfContentType(page.contentType); !declared.empty()) {
        return declared;
    }
    // A page whose first bytes do not say "charset" declares none there: no need to read them.
    const std::string head =
        text::toLowerAscii(std::string_view(page.body).substr(0, kCharsetScanBytes));
    if (head.find("charset") == std::string::npos) {
        return {};
    }
    CharsetScanner scanner;
    scanHtml(std::string_view(page.body).substr(0, kCharsetScanBytes), HtmlInput::Latin1, scanner);
    return scanner.charset;
}

BlockedBy blockedBy(const FetchedPage& page, const WebAddress& address, const PageScanner& scan,
                    const http::RobotsRules& robots, std::string& canonical) {
    if (http::robotsBlock(robots, address.path + address.query)) {
        return BlockedBy::Robots;
    }
    if (std::any_of(page.robotsTags.begin(), page.robotsTags.end(),
                    [](const std::string& v) { return http::headerSaysNoindex(v); })) {
        return BlockedBy::Header;
    }
    if (scan.metaNoindex) {
        return BlockedBy::Meta;
    }
    if (scan.canonicalHref) {
        const auto named = resolveWebAddress(address, *scan.canonicalHref);
        if (named && addressText(*named) != addressText(address)) {
            canonical = addressText(*named);
            return BlockedBy::Canonical;
        }
    }
    return BlockedBy::Nothing;
}

LinkState withoutLink(PageScanner& scan, std::string_view domain) {
    const std::size_t visibleBytes = visibleText(scan.visible);
    const std::string unicode = unicodeHost(domain);
    if (mentions(scan.visible, domain) || (unicode != domain && mentions(scan.visible, unicode))) {
        return LinkState::Mention;
    }
    return scan.scripts > 0 && visibleBytes < kScriptPageTextBytes ? LinkState::Script
                                                                   : LinkState::None;
}

}  // namespace

std::string_view linkStateName(LinkState state) {
    return kLinkStateNames[static_cast<std::size_t>(state)];
}

std::optional<LinkState> linkStateFromName(std::string_view name) {
    const auto at = std::find(kLinkStateNames.begin(), kLinkStateNames.end(), name);
    return at == kLinkStateNames.end()
               ? std::nullopt
               : std::optional(static_cast<LinkState>(at - kLinkStateNames.begin()));
}

std::string_view blockedByName(BlockedBy blocked) {
    return kBlockedByNames[static_cast<std::size_t>(blocked)];
}

std::optional<BlockedBy> blockedByFromName(std::string_view name) {
    const auto at = std::find(kBlockedByNames.begin(), kBlockedByNames.end(), name);
    return at == kBlockedByNames.end()
               ? std::nullopt
               : std::optional(static_cast<BlockedBy>(at - kBlockedByNames.begin()));
}

bool isLink(LinkState state) {
    return state <= LinkState::Nofollow;
}

namespace {

// The check of a page that answered 2xx from a web address.
PageCheck checkAnsweredPage(const FetchedPage& page, const WebAddress& address,
                            std::string_view domain, const http::RobotsRules& robots) {
    PageCheck check;
    const std::string host = domainHost(domain);
    // Most pages are clean UTF-8 already: those are read as they came, without a copy.
    const std::string charset = charsetOf(page);
    std::string converted;
    std::string_view html = page.body;
    if (!readsAsItself(page.body, charset)) {
        converted = toUtf8(page.body, charset);
        html = converted;
    }
    PageScanner scan(address, std::nullopt, host);
    scan.visible.reserve(html.size());
    scanHtml(html, HtmlInput::Utf8, scan);
    if (scan.lateBase) {
        PageScanner again(address, scan.lateBase, host);
        scanHtml(html, HtmlInput::Utf8, again);
        scan = std::move(again);
    }
    check.links = scan.links;
    check.link = scan.links > 0 ? scan.best : withoutLink(scan, host);
    check.anchor = std::move(scan.bestAnchor);
    check.blockedBy = blockedBy(page, address, scan, robots, check.canonical);
    check.indexable = check.blockedBy == BlockedBy::Nothing;
    return check;
}

}  // namespace

PageCheck checkPage(const FetchedPage& page, std::string_view domain,
                    const http::RobotsRules& robots) {
    const auto address = parseWebAddress(page.url);
    if (!address) {
        return uncheckedPage(Reason(ReasonCode::PageNotHttp, {page.url}));
    }
    if (!canScanHtml()) {
        return uncheckedPage(Reason(ReasonCode::NoHtmlParser));
    }
    if (page.status < 200 || page.status > 299) {
        PageCheck check;
        check.link = LinkState::None;
        check.blockedBy = BlockedBy::Status;
        return check;
    }
    try {
        return checkAnsweredPage(page, *address, domain, robots);
    } catch (const std::bad_alloc&) {
        // A page read in part could only be said to have no link where it has one.
        return uncheckedPage(Reason(ReasonCode::PageNoMemory));
    }
}

PageCheck uncheckedPage(Reason why) {
    PageCheck check;
    check.reason = std::move(why);
    return check;
}

}  // namespace linkcaster::verify
