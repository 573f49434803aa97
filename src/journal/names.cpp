#include "journal/journal.h"

namespace linkcaster::journal {

namespace {

constexpr ReasonCode kAllCodes[] = {
    ReasonCode::Other,
    ReasonCode::Status,
    ReasonCode::Stopped,
    ReasonCode::HttpsNeedsModern,
    ReasonCode::ConnectFailed,
    ReasonCode::StatusWithLocation,
    ReasonCode::NoValidStatus,
    ReasonCode::KeptConnectionReset,
    ReasonCode::ConnectionReset,
    ReasonCode::ConnectionClosed,
    ReasonCode::ClosedBeforeStatus,
    ReasonCode::ClosedInsideHeaders,
    ReasonCode::ClosedInsideChunkedBody,
    ReasonCode::BodyCutOff,
    ReasonCode::LineTooLong,
    ReasonCode::HeaderValueTooLong,
    ReasonCode::InputBufferFull,
    ReasonCode::NoData,
    ReasonCode::NoDataAwaitingResponse,
    ReasonCode::NoDataReadingResponse,
    ReasonCode::ConnectTimedOut,
    ReasonCode::LookUpNotStarted,
    ReasonCode::LookUpFailed,
    ReasonCode::NoIpv4Address,
    ReasonCode::HostHoldsNul,
    ReasonCode::SocketsNotStarted,
    ReasonCode::SocketOpenFailed,
    ReasonCode::SocketSetupFailed,
    ReasonCode::WaitFailed,
    ReasonCode::ConnectWaitFailed,
    ReasonCode::ReadFailed,
    ReasonCode::WriteFailed,
    ReasonCode::AddressHoldsLineBreak,
    ReasonCode::RelativeWithoutBase,
    ReasonCode::AddressNamesNoHost,
    ReasonCode::PortNotNumber,
    ReasonCode::OtherSchemeNeedsPort,
    ReasonCode::CodePageUnavailable,
    ReasonCode::AddressTooLongForCodePage,
    ReasonCode::BadIpv6Literal,
    ReasonCode::HostNameHoldsByte,
    ReasonCode::Ipv6NoClosingBracket,
    ReasonCode::Ipv6TrailingJunk,
    ReasonCode::AddressHoldsControl,
    ReasonCode::HostNotUtf8,
    ReasonCode::HostNotInCodePage,
    ReasonCode::Ipv6NeedsModern,
    ReasonCode::TemplateNull,
    ReasonCode::UnknownFailure,
    ReasonCode::AddressTooLong,
    ReasonCode::DomainHoldsScheme,
    ReasonCode::DomainHoldsCharacter,
    ReasonCode::DomainChangesKind,
    ReasonCode::ModernBadAddress,
    ReasonCode::ModernNotHttp,
    ReasonCode::ModernReadTwoWays,
    ReasonCode::ModernLookupFailed,
    ReasonCode::ModernProxyLookupFailed,
    ReasonCode::ModernConnectFailed,
    ReasonCode::ModernTimedOut,
    ReasonCode::ModernUntrusted,
    ReasonCode::ModernTlsFailed,
    ReasonCode::ModernBadCaBundle,
    ReasonCode::ModernNoAnswer,
    ReasonCode::ModernConnectionBroken,
    ReasonCode::ModernNotHttpAnswer,
    ReasonCode::ModernHeaderTooLarge,
    ReasonCode::ModernTooManyRedirects,
    ReasonCode::ModernRedirectToBadAddress,
    ReasonCode::ModernRedirectToHttp,
    ReasonCode::ModernPostRedirected,
    ReasonCode::ModernRetryAfterRefused,
    ReasonCode::ModernLibraryError,
    ReasonCode::AfterRedirects,
    ReasonCode::RetriedOnce,
    ReasonCode::Quarantined,
    ReasonCode::CoolingDown,
    ReasonCode::AnnounceNeedsModern,
    ReasonCode::Retired,
    ReasonCode::XmlRpcRefused,
    ReasonCode::XmlRpcFault,
    ReasonCode::XmlRpcMalformed,
    ReasonCode::XmlRpcFellBack,
    ReasonCode::XmlRpcNoFeed,
    ReasonCode::NeedsFeed,
    ReasonCode::IndexNowNoKey,
    ReasonCode::IndexNowKeyMismatch,
    ReasonCode::IndexNowRefused,
    ReasonCode::IndexNowAllRecent,
    ReasonCode::IndexNowLeftOut,
    ReasonCode::IndexNowRequests,
    ReasonCode::HostHeld,
};

}  // namespace

std::string_view runStateName(RunState state) {
    switch (state) {
        case RunState::Running:
            return "running";
        case RunState::Completed:
            return "completed";
        case RunState::Stopped:
            return "stopped";
        case RunState::Failed:
            return "failed";
        case RunState::Interrupted:
            return "interrupted";
    }
    return "running";
}

std::optional<RunState> runStateFromName(std::string_view name) {
    for (const RunState s : {RunState::Running, RunState::Completed, RunState::Stopped,
                             RunState::Failed, RunState::Interrupted}) {
        if (runStateName(s) == name) {
            return s;
        }
    }
    return std::nullopt;
}

std::string_view reasonCodeName(ReasonCode code) {
    switch (code) {
        case ReasonCode::Other:
            return "other";
        case ReasonCode::Status:
            return "status";
        case ReasonCode::Stopped:
            return "stopped";
        case ReasonCode::HttpsNeedsModern:
            return "https_needs_modern";
        case ReasonCode::ConnectFailed:
            return "connect_failed";
        case ReasonCode::StatusWithLocation:
            return "status_with_location";
        case ReasonCode::NoValidStatus:
            return "no_valid_status";
        case ReasonCode::KeptConnectionReset:
            return "kept_connection_reset";
        case ReasonCode::ConnectionReset:
            return "connection_reset";
        case ReasonCode::ConnectionClosed:
            return "connection_closed";
        case ReasonCode::ClosedBeforeStatus:
            return "closed_before_status";
        case ReasonCode::ClosedInsideHeaders:
            return "closed_inside_headers";
        case ReasonCode::ClosedInsideChunkedBody:
            return "closed_inside_chunked_body";
        case ReasonCode::BodyCutOff:
            return "body_cut_off";
        case ReasonCode::LineTooLong:
            return "line_too_long";
        case ReasonCode::HeaderValueTooLong:
            return "header_value_too_long";
        case ReasonCode::InputBufferFull:
            return "input_buffer_full";
        case ReasonCode::NoData:
            return "no_data";
        case ReasonCode::NoDataAwaitingResponse:
            return "no_data_awaiting_response";
        case ReasonCode::NoDataReadingResponse:
            return "no_data_reading_response";
        case ReasonCode::ConnectTimedOut:
            return "connect_timed_out";
        case ReasonCode::LookUpNotStarted:
            return "look_up_not_started";
        case ReasonCode::LookUpFailed:
            return "look_up_failed";
        case ReasonCode::NoIpv4Address:
            return "no_ipv4_address";
        case ReasonCode::HostHoldsNul:
            return "host_holds_nul";
        case ReasonCode::SocketsNotStarted:
            return "sockets_not_started";
        case ReasonCode::SocketOpenFailed:
            return "socket_open_failed";
        case ReasonCode::SocketSetupFailed:
            return "socket_setup_failed";
        case ReasonCode::WaitFailed:
            return "wait_failed";
        case ReasonCode::ConnectWaitFailed:
            return "connect_wait_failed";
        case ReasonCode::ReadFailed:
            return "read_failed";
        case ReasonCode::WriteFailed:
            return "write_failed";
        case ReasonCode::AddressHoldsLineBreak:
            return "address_holds_line_break";
        case ReasonCode::RelativeWithoutBase:
            return "relative_without_base";
        case ReasonCode::AddressNamesNoHost:
            return "address_names_no_host";
        case ReasonCode::PortNotNumber:
            return "port_not_number";
        case ReasonCode::OtherSchemeNeedsPort:
            return "other_scheme_needs_port";
        case ReasonCode::CodePageUnavailable:
            return "code_page_unavailable";
        case ReasonCode::AddressTooLongForCodePage:
            return "address_too_long_for_code_page";
        case ReasonCode::BadIpv6Literal:
            return "bad_ipv6_literal";
        case ReasonCode::HostNameHoldsByte:
            return "host_name_holds_byte";
        case ReasonCode::Ipv6NoClosingBracket:
            return "ipv6_no_closing_bracket";
        case ReasonCode::Ipv6TrailingJunk:
            return "ipv6_trailing_junk";
        case ReasonCode::AddressHoldsControl:
            return "address_holds_control";
        case ReasonCode::HostNotUtf8:
            return "host_not_utf8";
        case ReasonCode::HostNotInCodePage:
            return "host_not_in_code_page";
        case ReasonCode::Ipv6NeedsModern:
            return "ipv6_needs_modern";
        case ReasonCode::TemplateNull:
            return "template_null";
        case ReasonCode::UnknownFailure:
            return "unknown_failure";
        case ReasonCode::AddressTooLong:
            return "address_too_long";
        case ReasonCode::DomainHoldsScheme:
            return "domain_holds_scheme";
        case ReasonCode::DomainHoldsCharacter:
            return "domain_holds_character";
        case ReasonCode::DomainChangesKind:
            return "domain_changes_kind";
        case ReasonCode::ModernBadAddress:
            return "modern_bad_address";
        case ReasonCode::ModernNotHttp:
            return "modern_not_http";
        case ReasonCode::ModernReadTwoWays:
            return "modern_read_two_ways";
        case ReasonCode::ModernLookupFailed:
            return "modern_lookup_failed";
        case ReasonCode::ModernProxyLookupFailed:
            return "modern_proxy_lookup_failed";
        case ReasonCode::ModernConnectFailed:
            return "modern_connect_failed";
        case ReasonCode::ModernTimedOut:
            return "modern_timed_out";
        case ReasonCode::ModernUntrusted:
            return "modern_untrusted";
        case ReasonCode::ModernTlsFailed:
            return "modern_tls_failed";
        case ReasonCode::ModernBadCaBundle:
            return "modern_bad_ca_bundle";
        case ReasonCode::ModernNoAnswer:
            return "modern_no_answer";
        case ReasonCode::ModernConnectionBroken:
            return "modern_connection_broken";
        case ReasonCode::ModernNotHttpAnswer:
            return "modern_not_http_answer";
        case ReasonCode::ModernHeaderTooLarge:
            return "modern_header_too_large";
        case ReasonCode::ModernTooManyRedirects:
            return "modern_too_many_redirects";
        case ReasonCode::ModernRedirectToBadAddress:
            return "modern_redirect_to_bad_address";
        case ReasonCode::ModernRedirectToHttp:
            return "modern_redirect_to_http";
        case ReasonCode::ModernPostRedirected:
            return "modern_post_redirected";
        case ReasonCode::ModernRetryAfterRefused:
            return "modern_retry_after_refused";
        case ReasonCode::ModernLibraryError:
            return "modern_library_error";
        case ReasonCode::AfterRedirects:
            return "after_redirects";
        case ReasonCode::RetriedOnce:
            return "retried_once";
        case ReasonCode::Quarantined:
            return "quarantined";
        case ReasonCode::CoolingDown:
            return "cooling_down";
        case ReasonCode::AnnounceNeedsModern:
            return "announce_needs_modern";
        case ReasonCode::Retired:
            return "retired";
        case ReasonCode::XmlRpcRefused:
            return "xmlrpc_refused";
        case ReasonCode::XmlRpcFault:
            return "xmlrpc_fault";
        case ReasonCode::XmlRpcMalformed:
            return "xmlrpc_malformed";
        case ReasonCode::XmlRpcFellBack:
            return "xmlrpc_fell_back";
        case ReasonCode::XmlRpcNoFeed:
            return "xmlrpc_no_feed";
        case ReasonCode::NeedsFeed:
            return "needs_feed";
        case ReasonCode::IndexNowNoKey:
            return "indexnow_no_key";
        case ReasonCode::IndexNowKeyMismatch:
            return "indexnow_key_mismatch";
        case ReasonCode::IndexNowRefused:
            return "indexnow_refused";
        case ReasonCode::IndexNowAllRecent:
            return "indexnow_all_recent";
        case ReasonCode::IndexNowLeftOut:
            return "indexnow_left_out";
        case ReasonCode::IndexNowRequests:
            return "indexnow_requests";
        case ReasonCode::HostHeld:
            return "host_held";
    }
    return "other";
}

std::string_view serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::New:
            return "new";
        case ServiceState::Healthy:
            return "healthy";
        case ServiceState::Failing:
            return "failing";
        case ServiceState::Dead:
            return "dead";
    }
    return "failing";
}

ServiceState serviceState(const ServiceHistory& history, std::int64_t deadAfter) {
    if (history.runs == 0 || !history.lastClass) {
        return ServiceState::New;
    }
    if (history.deadRuns >= deadAfter && deadAfter > 0) {
        return ServiceState::Dead;
    }
    const OutcomeClass last = *history.lastClass;
    return last == OutcomeClass::Ok || last == OutcomeClass::Pending ? ServiceState::Healthy
                                                                     : ServiceState::Failing;
}

std::optional<ReasonCode> reasonCodeFromName(std::string_view name) {
    for (const ReasonCode code : kAllCodes) {
        if (reasonCodeName(code) == name) {
            return code;
        }
    }
    return std::nullopt;
}

}  // namespace linkcaster::journal
