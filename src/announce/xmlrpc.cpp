#include "announce/xmlrpc.h"

#include <pugixml.hpp>

#include <initializer_list>
#include <optional>

#include "text/ascii.h"
#include "text/xml.h"

namespace linkcaster::announce {

namespace {

std::string call(std::string_view method, std::initializer_list<std::string_view> params) {
    std::string out = "<?xml version=\"1.0\"?>\n<methodCall><methodName>";
    text::appendXmlEscaped(out, method);
    out += "</methodName><params>";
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
    return {};
}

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
    const auto failed = booleanOf(valueText(flerror));
    if (!failed) {
        return malformed("flerror is not a boolean");
    }
    std::string message = valueText(member(structNode, "message"));
    return {
        *failed ? XmlRpcReply::Kind::Refused : XmlRpcReply::Kind::Accepted, std::move(message), {}};
}

}  // namespace linkcaster::announce
