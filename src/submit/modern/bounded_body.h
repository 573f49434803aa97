#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <stop_token>
#include <string>

namespace linkcaster::curl {

// A response body kept up to a size limit, for a transfer that a stop token ends: the one write
// and progress callback of every fetch that reads a page, a sitemap or a site.
class BoundedBody {
  public:
    // What the bytes past the limit do to the transfer.
    enum class PastLimit {
        End,     // the transfer ends at the limit: a page may be endless
        ReadOn,  // the rest is read and dropped, so the transfer ends as the server ends it
    };

    BoundedBody(std::size_t limit, std::stop_token stop, PastLimit past = PastLimit::End);
    // A transfer it is attached to holds its address.
    BoundedBody(const BoundedBody&) = delete;
    BoundedBody& operator=(const BoundedBody&) = delete;

    // Makes `e` write its body here and end once stop is requested; this body must outlive the
    // transfer.
    void attachTo(CURL* e);

    // Keeps what fits of `n` more bytes; returns what the write callback hands back to libcurl
    // (less than `n` ends the transfer).
    std::size_t keep(const char* bytes, std::size_t n);

    // Room for `announced` bytes, up to the limit.
    void reserve(std::size_t announced);

    // Whether curl_easy_perform's `code` is a failure: a transfer ended at the limit is not one.
    bool failed(CURLcode code) const;

    bool cut() const { return cut_; }  // the body went on past the limit
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
    std::size_t limit_;
    std::stop_token stop_;
    PastLimit past_;
    bool cut_ = false;
};

}  // namespace linkcaster::curl
