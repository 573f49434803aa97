/*
 * Announces a site to ping services over XML-RPC. The first half builds the two calls and reads a
 * reply into one of four kinds; the second half is the exchange that uses them. first sends the
 * extended ping, or the plain one when the site has no feed, and settle reads the answer: a fault
 * on the extended ping leads to one plain ping, everything else ends the row. fellBack_ records
 * that the plain ping is on its way, so that an exchange sends two requests at the most.
 */
#include "announce/xmlrpc.h"

#include <pugixml.hpp>

#include <initializer_list>
#include <memory>
#include <optional>

#include "announce/changes.h"
#include "announce/protocol.h"
#include "http/limits.h"
#include "text/ascii.h"
#include "text/xml.h"

namespace linkcaster::announce {

namespace {

std::string call(std::string_view method, std::initializer_list<std::string_view> params) {
    std::string out = "<?xml version=\"1.0\"?>\n<methodCall><methodName>";
    text::appendXmlEscaped(out, method);
    out += "</methodName><params>";
    // Parameters are positional in XML-RPC, so the order of the list is the order the service
    // reads them in. Each one is sent as a string and escaped, as a site's name or URL may hold &
    // or <.
    for (const auto param : params) {
        out += "<param><value><string>";
        text::appendXmlEscaped(out, param);
        out += "</string></value></param>";
    }
    out += "</params></methodCall>\n";
    return out;
}

// A <value>'s text: a typed value's (<string>, <boolean>, <int>, ...), or its own text, which
// XML-RPC reads as a string.
std::string valueText(const pugi::xml_node& value) {
    // pugixml's default parsing drops text made only of white space, so in an indented reply the
    // typed element is still the first child.
    const pugi::xml_node typed = value.first_child();
    if (typed.type() == pugi::node_element) {
        return typed.text().as_string();
    }
    return value.text().as_string();
}

// The member `name` of the <struct> inside `value`, or an empty node.
pugi::xml_node member(const pugi::xml_node& structNode, std::string_view name) {
    for (const pugi::xml_node m : structNode.children("member")) {
        if (std::string_view(m.child("name").text().as_string()) == name) {
            return m.child("value");
        }
    }
    // Read through valueText, an empty node gives an empty text, so a reply without a message or
    // faultString still yields a result.
    return {};
}

// Takes the words true and false beside XML-RPC's own 1 and 0. Anything else is nullopt, which the
// caller reports as a malformed reply instead of guessing success.
std::optional<bool> booleanOf(std::string_view text) {
    text = text::trim(text);
    if (text == "1" || text::equalsIgnoreCase(text, "true")) {
        return true;
    }
    if (text == "0" || text::equalsIgnoreCase(text, "false")) {
        return false;
    }
    return std::nullopt;
}

XmlRpcReply malformed(std::string what) {
    return {XmlRpcReply::Kind::Malformed, std::move(what), {}};
}

}  // namespace

std::string extendedPingCall(std::string_view name, std::string_view siteUrl,
                             std::string_view checkUrl, std::string_view feedUrl) {
    return call("weblogUpdates.extendedPing", {name, siteUrl, checkUrl, feedUrl});
}

std::string pingCall(std::string_view name, std::string_view siteUrl) {
    return call("weblogUpdates.ping", {name, siteUrl});
}

XmlRpcReply parseXmlRpcReply(std::string_view body) {
    pugi::xml_document doc;
    // pugixml expands no entity beyond XML's own and fetches nothing a reply names.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        return malformed(std::string("not XML: ") + parsed.description());
    }
    const pugi::xml_node response = doc.child("methodResponse");
    if (!response) {
        return malformed("no methodResponse");
    }
    // Looked at before params, because a fault response has none and would otherwise end as "no
    // struct in the response".
    if (const pugi::xml_node fault = response.child("fault")) {
        const pugi::xml_node faultStruct = fault.child("value").child("struct");
        if (!faultStruct) {
            return malformed("a fault without its struct");
        }
        return {XmlRpcReply::Kind::Fault, valueText(member(faultStruct, "faultString")),
                valueText(member(faultStruct, "faultCode"))};
    }
    const pugi::xml_node structNode =
        response.child("params").child("param").child("value").child("struct");
    if (!structNode) {
        return malformed("no struct in the response");
    }
    const pugi::xml_node flerror = member(structNode, "flerror");
    if (!flerror) {
        return malformed("no flerror in the response");
    }
    // flerror says whether the ping failed: <boolean>0</boolean> reads as false and gives
    // Accepted, a 1 gives Refused.
    const auto failed = booleanOf(valueText(flerror));
    if (!failed) {
        return malformed("flerror is not a boolean");
    }
    std::string message = valueText(member(structNode, "message"));
    return {
        *failed ? XmlRpcReply::Kind::Refused : XmlRpcReply::Kind::Accepted, std::move(message), {}};
}

namespace {

using http::quotedServerText;

// "xmlrpc:URL": weblogUpdates.extendedPing, and weblogUpdates.ping once after its fault, as
// older services know only that one. A service's own words are quoted at a bound, and once.
class XmlRpcExchange final : public RowExchange {
  public:
    XmlRpcExchange(const RunSite& run, std::string_view address)
        : run_(run), site_(run.site), address_(address) {}

    Step first() override {
        // Comes before the choice of call, so an unchanged feed ends the row without a request.
        if (auto unchanged = feedUnchanged(run_, address_)) {
            return *unchanged;
        }
        if (site_.feed.empty()) {
            // The plain ping is then the first request, and marking the fallback as used makes a
            // fault on it final.
            fellBack_ = true;
            notes.push_back({ReasonCode::XmlRpcNoFeed});
            return call(pingCall(site_.name, site_.url));
        }
        // The site's first URL serves as the check URL; front() needs at least one in the list.
        return call(extendedPingCall(site_.name, site_.url, site_.urls.front(), site_.feed));
    }

    Step settle(const Response& response) override {
        Step next = answer(response);
        // A Step holding a Request is the fallback ping and goes out as it is. Only an Outcome,
        // which ends the row, passes through pinged.
        if (auto* outcome = std::get_if<Outcome>(&next)) {
            return pinged(run_, std::move(*outcome), answered);
        }
        return next;
    }

  private:
    Step answer(const Response& response) {
        // Outside 2xx the status alone decides, and the body is not parsed.
        if (response.status < 200 || response.status > 299) {
            return statusOutcome(response.status);
        }
        const XmlRpcReply read = parseXmlRpcReply(response.body);
        const std::string message = quotedServerText(read.message);
        const auto failed = [&](Reason why) {
            return Outcome{false, response.status, std::move(why)};
        };
        switch (read.kind) {
            case XmlRpcReply::Kind::Accepted:
                return statusOutcome(response.status);
            case XmlRpcReply::Kind::Refused:
                // The HTTP status was 2xx here, yet the row fails, because the service said no in
                // its reply.
                return failed({ReasonCode::XmlRpcRefused, {message}});
            case XmlRpcReply::Kind::Fault:
                // For a first fault "unknown method" the note quotes it and the plain ping goes
                // out. If that faults with the same words, the note loses its quote and the
                // outcome carries the words with the fault code.
                if (!fellBack_) {
                    fellBack_ = true;
                    firstFault_ = message;
                    notes.push_back({ReasonCode::XmlRpcFellBack, {message}});
                    return call(pingCall(site_.name, site_.url));
                }
                forgetRepeatedFault(message);
                return failed(
                    {ReasonCode::XmlRpcFault, {quotedServerText(read.faultCode), message}});
            case XmlRpcReply::Kind::Malformed:
                break;
        }
        return failed({ReasonCode::XmlRpcMalformed, {message}});
    }

    // Inside the class this name hides the free function call, which takes a method and its
    // parameters; here the body is already built.
    static Request call(std::string body) {
        return Request{std::string(kXmlRpcContentType), std::move(body), kMaxXmlRpcReply};
    }

    // The fallback's fault saying what the first said: the row quotes it once, in its reason.
    void forgetRepeatedFault(const std::string& message) {
        for (Reason& note : notes) {
            // Both texts went through quotedServerText, so like is compared with like. firstFault_
            // stays empty when there was no extended ping, and an empty optional equals no string.
            if (note.code == ReasonCode::XmlRpcFellBack && firstFault_ == message) {
                note.args.clear();
            }
        }
    }

    const RunSite& run_;
    const Site& site_;
    std::string address_;
    bool fellBack_ = false;
    std::optional<std::string> firstFault_;
};

std::unique_ptr<RowExchange> beginXmlRpc(const RunSite& run, std::string_view address) {
    return std::make_unique<XmlRpcExchange>(run, address);
}

}  // namespace

extern const Protocol kXmlRpcProtocol{"xmlrpc:", beginXmlRpc};

}  // namespace linkcaster::announce
