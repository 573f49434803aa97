/*
 * Checks the catalogue of reasons from two sides: the names under which codes are stored, and the
 * English words made from a code and its arguments. Names must lead to their code and back, be
 * unique and stay as journals already hold them. Words are built by putting arguments in place of
 * markers such as %1, choosing a phrase by an argument's value where a reason has several, and
 * then adding the detail and any notes. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "outcome/reason.h"

namespace linkcaster {
namespace {

// Goes through the codes allReasonCodes() lists, so a code added there is covered without touching
// this test.
TEST(ReasonCatalogue, EveryCodeRoundTripsThroughItsStoredNameAndHasWords) {
    std::set<std::string_view> names;
    for (const ReasonCode code : allReasonCodes()) {
        const std::string_view name = reasonCodeName(code);
        EXPECT_EQ(reasonCodeFromName(name), code) << name;
        // insert() reports false in `second` when the name is already in the set, which catches
        // two codes stored under one name.
        EXPECT_TRUE(names.insert(name).second) << name << " names two codes";
        // Four arguments are passed whatever the code needs. Only the presence of words is checked
        // here; the wording itself is tested below.
        EXPECT_FALSE(englishText(Reason(code, {"a", "b", "c", "d"})).empty()) << name;
    }
    // An unknown or empty name gives no value instead of some default code, so a caller can tell
    // that the name was not understood.
    EXPECT_EQ(reasonCodeFromName("no_such_reason"), std::nullopt);
    EXPECT_EQ(reasonCodeFromName(""), std::nullopt);
}

// Journals already hold these names: a code may be added, but none of these may change.
TEST(ReasonCatalogue, KeepsEveryNameJournalsHold) {
    // Written out by hand rather than taken from the catalogue, since a list drawn from it would
    // change along with a renamed code and notice nothing.
    const std::vector<std::string_view> held = {
        "address_holds_control",
        "address_holds_line_break",
        "address_names_no_host",
        "address_too_long",
        "address_too_long_for_code_page",
        "after_redirects",
        "announce_needs_modern",
        "bad_ipv6_literal",
        "body_cut_off",
        "closed_before_status",
        "closed_inside_chunked_body",
        "closed_inside_headers",
        "code_page_unavailable",
        "connect_failed",
        "connect_timed_out",
        "connect_wait_failed",
        "connection_closed",
        "connection_reset",
        "cooling_down",
        "header_value_too_long",
        "host_held",
        "host_holds_nul",
        "host_name_holds_byte",
        "host_not_in_code_page",
        "host_not_utf8",
        "https_needs_modern",
        "indexnow_all_recent",
        "indexnow_key_mismatch",
        "indexnow_left_out",
        "indexnow_no_key",
        "indexnow_refused",
        "indexnow_requests",
        "input_buffer_full",
        "ipv6_needs_modern",
        "ipv6_no_closing_bracket",
        "ipv6_trailing_junk",
        "kept_connection_reset",
        "line_too_long",
        "look_up_failed",
        "look_up_not_started",
        "modern_bad_address",
        "modern_bad_ca_bundle",
        "modern_connect_failed",
        "modern_connection_broken",
        "modern_header_too_large",
        "modern_library_error",
        "modern_lookup_failed",
        "modern_no_answer",
        "modern_not_http",
        "modern_not_http_answer",
        "modern_proxy_lookup_failed",
        "modern_read_two_ways",
        "modern_redirect_to_bad_address",
        "modern_redirect_to_http",
        "modern_retry_after_refused",
        "modern_timed_out",
        "modern_tls_failed",
        "modern_too_many_redirects",
        "modern_untrusted",
        "needs_feed",
        "no_data",
        "no_data_awaiting_response",
        "no_data_reading_response",
        "no_ipv4_address",
        "no_valid_status",
        "other",
        "other_scheme_needs_port",
        "port_not_number",
        "quarantined",
        "read_failed",
        "relative_without_base",
        "retired",
        "retried_once",
        "socket_open_failed",
        "socket_setup_failed",
        "sockets_not_started",
        "status",
        "status_with_location",
        "stopped",
        "template_null",
        "unknown_failure",
        "wait_failed",
        "write_failed",
        "xmlrpc_fault",
        "xmlrpc_fell_back",
        "xmlrpc_malformed",
        "xmlrpc_no_feed",
        "xmlrpc_refused",
    };
    for (const std::string_view name : held) {
        const auto code = reasonCodeFromName(name);
        // ASSERT, not EXPECT, because the next line dereferences `code`. The first lost name
        // therefore ends the test.
        ASSERT_TRUE(code) << name;
        // The way back matters as well: a code that still read the old name but was stored under a
        // new one would pass the lookup and fail here.
        EXPECT_EQ(reasonCodeName(*code), name);
    }
}

// One row of the table below; `name` is printed when its wording does not match.
struct Wording {
    const char* name;
    Reason reason;
    const char* english;
};

TEST(ReasonCatalogue, WordsTakeTheArgsTheCaseAndTheDetail) {
    // Built before the table because its notes are filled in separately. Each note is a code with
    // arguments of its own: the redirect note takes the count 1, the retry note the 3 seconds
    // waited and the status 503.
    Reason noted{ReasonCode::Status, {"200"}};
    noted.notes = {{ReasonCode::AfterRedirects, {"1"}}, {ReasonCode::RetriedOnce, {"3", "503"}}};
    // The rows cover the edges of the wording. A missing argument leaves a gap ("after  ms"), a
    // value without a phrase of its own falls back to a general one ("dns" reads as "while
    // connecting"), and month 13 is printed as the number it is. Text after a colon is the detail,
    // and notes follow the reason separated by commas.
    const Wording cases[] = {
        {"args in order",
         {ReasonCode::ConnectTimedOut, {"h:80", "300"}},
         "no connection to h:80 after 300 ms"},
        {"an arg not given is empty",
         {ReasonCode::ConnectTimedOut, {"h:80"}},
         "no connection to h:80 after  ms"},
        {"a % in an arg stays",
         {ReasonCode::XmlRpcFault, {"%2", "50% %1"}},
         "XML-RPC fault %2: 50% %1"},
        {"the detail follows",
         {ReasonCode::ConnectFailed, {"h:80"}, "refused"},
         "cannot connect to h:80: refused"},
        {"text as it came", {ReasonCode::Other, {"odd"}, "detail"}, "odd: detail"},
        {"a case by its arg",
         {ReasonCode::ModernTimedOut, {"500", "tls"}},
         "timed out after 500 ms during the TLS handshake"},
        {"any other value",
         {ReasonCode::ModernTimedOut, {"500", "dns"}},
         "timed out after 500 ms while connecting"},
        {"a case on a later arg",
         {ReasonCode::ModernRetryAfterRefused, {"429", "9999", "limit", "600"}},
         "status 429, not retried: Retry-After '9999' is more than the 600 s a run waits"},
        {"one redirect", {ReasonCode::AfterRedirects, {"1"}}, "after 1 redirect"},
        {"two redirects", {ReasonCode::AfterRedirects, {"2"}}, "after 2 redirects"},
        {"a month by name",
         {ReasonCode::Retired, {"op", "3", "2024"}, "https://op.example/news"},
         "retired by its operator in March 2024: https://op.example/news"},
        {"a month out of range as it came",
         {ReasonCode::Retired, {"op", "13", "2024"}},
         "retired by its operator in 13 2024"},
        {"notes after the reason", noted,
         "status 200, after 1 redirect, retried once after 3 s (status 503)"},
        {"https in the exact run",
         {ReasonCode::HttpsNeedsModern},
         "https needs the modern run: this client has no secure transport"},
    };
    for (const Wording& c : cases) {
        EXPECT_EQ(englishText(c.reason), c.english) << c.name;
    }
}

// Tests the substitution alone, on patterns that belong to no reason.
TEST(ReasonCatalogue, MarkersAreReadOnlyInTheWords) {
    // %1 becomes the text "%2", which is not read again as a marker; the pattern's own %2 becomes
    // "x"; the last % has no digit after it and stays. Together that is "%2x%". Reading inserted
    // text again would let an argument pull in another one.
    EXPECT_EQ(withReasonArgs("%1%2%", {"%2", "x"}), "%2x%");
    // %M1 turns argument 1 into a month name, so 12 gives December. %M without a digit is no
    // marker and is kept as it stands.
    EXPECT_EQ(withReasonArgs("%M1 %M", {"12"}), "December %M");
    // A lone % at the very end, with no arguments given, is ordinary text.
    EXPECT_EQ(withReasonArgs("100%", {}), "100%");
}

}  // namespace
}  // namespace linkcaster
