#include "cli/verify_format.h"

#include "text/json.h"

namespace linkcaster {

std::string verifyJson(const journal::PageCheckRecord& c) {
    std::string out = "{\"link\":";
    text::appendJsonString(out, c.link);
    out += ",\"anchor\":";
    text::appendJsonString(out, c.anchor);
    out += ",\"links\":" + std::to_string(c.links);
    out += c.indexable ? ",\"indexable\":true" : ",\"indexable\":false";
    out += ",\"blocked_by\":";
    if (c.blockedBy.empty()) {
        out += "null";
    } else {
        text::appendJsonString(out, c.blockedBy);
    }
    out += ",\"canonical\":";
    if (c.canonical.empty()) {
        out += "null";
    } else {
        text::appendJsonString(out, c.canonical);
    }
    out += ",\"verified_at\":";
    text::appendJsonString(out, c.verifiedAt);
    if (!c.reasonText.empty()) {
        out += ",\"reason\":";
        text::appendJsonString(out, c.reasonText);
    }
    return out + '}';
}

std::string withVerify(std::string line, const journal::PageCheckRecord& check) {
    const auto close = line.rfind('}');
    if (close == std::string::npos) {
        return line;
    }
    line.insert(close, ",\"verify\":" + verifyJson(check));
    return line;
}

void CheckCounts::add(std::string_view link, std::int64_t n) {
    const auto state = verify::linkStateFromName(link).value_or(verify::LinkState::Unchecked);
    if (state == verify::LinkState::Followed) {
        followed += n;
    } else if (verify::isLink(state)) {
        restricted += n;
    } else if (state == verify::LinkState::Mention) {
        mention += n;
    } else if (state == verify::LinkState::Unchecked) {
        unchecked += n;
    } else {
        none += n;
    }
}

std::string CheckCounts::text() const {
    return std::to_string(followed) + " followed, " + std::to_string(restricted) +
           " nofollow/ugc/sponsored, " + std::to_string(mention) + " mention, " +
           std::to_string(none) + " none, " + std::to_string(unchecked) + " unchecked";
}

}  // namespace linkcaster
