#pragma once

#include <string>
#include <string_view>

namespace linkcaster::announce {

// The content type of XML-RPC calls.
inline constexpr std::string_view kXmlRpcContentType = "text/xml";
// The most of a reply read; a ping service answers in a few hundred bytes.
inline constexpr std::size_t kMaxXmlRpcReply = 64 * 1024;

// The call weblogUpdates.extendedPing(name, site URL, check URL, feed URL).
std::string extendedPingCall(std::string_view name, std::string_view siteUrl,
                             std::string_view checkUrl, std::string_view feedUrl);
// The call weblogUpdates.ping(name, site URL): older services know only this one.
std::string pingCall(std::string_view name, std::string_view siteUrl);

// What a ping service answered, read from its reply's XML.
struct XmlRpcReply {
    enum class Kind {
        Accepted,   // a struct whose flerror is false
        Refused,    // a struct whose flerror is true; message says why
        Fault,      // an XML-RPC fault: the method failed or is unknown; message: faultString
        Malformed,  // not an XML-RPC response that says either; message: what is wrong
    };
    Kind kind = Kind::Malformed;
    std::string message;    // the service's message (may be empty), or what is wrong
    std::string faultCode;  // of a Fault, as written
};

XmlRpcReply parseXmlRpcReply(std::string_view body);

}  // namespace linkcaster::announce
