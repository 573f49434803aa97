#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "outcome/reason.h"

namespace linkcaster {

// Where the domain goes in a URL template.
inline constexpr std::string_view kDomainPlaceholder = "@#$@#$";

// The longest address a run requests, in bytes; longer ones are refused before anything is
// built or sent, in both runs.
inline constexpr std::size_t kMaxAddressBytes = 64 * 1024;

// The most of an address too long to send that its row shows: enough for any template a link
// database holds with a domain in it, and a bound on what a thousand placeholders can build.
inline constexpr std::size_t kMaxShownAddressBytes = 1024 * 1024;

// An address that would be longer than kMaxAddressBytes.
class AddressTooLong : public std::length_error {
  public:
    AddressTooLong(std::size_t bytes, std::string address);
    const Reason& reason() const { return reason_; }
    // The address as built, whole, or its first kMaxShownAddressBytes at most, cut before a
    // character: what its row shows.
    const std::string& address() const { return address_; }

  private:
    Reason reason_;
    std::string address_;
};

// Every placeholder replaced, left to right, matches never overlapping; the inserted domain is
// never searched again, so a domain holding the placeholder stays as typed. Throws
// AddressTooLong, having built only what its row shows, when the address would pass
// kMaxAddressBytes.
std::string substituteDomain(std::string_view urlTemplate, std::string_view domain);

// Why `domain` cannot go into a template, or nullopt when it can: a domain is a host name, with
// a port if need be, so it holds no scheme, no '/' or '\\' (which the address parser takes for
// one), no blank and no control character. The tool and the window refuse such a domain before a
// run; the run refuses it again for each row, as the window's domain may change during a run.
std::optional<Reason> domainProblem(std::string_view domain);

// "共条" + count + "记录，当前第" + number + "条", the run's progress after each row.
std::string progressText(int recordCount, int sequenceNumber);

}  // namespace linkcaster
