#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl, wrapped once: its global start and each of its handles owned by one RAII type, for
// the modern engine, the site check and the window's page fetch alike.
namespace linkcaster::curl {

// libcurl's process-wide start, made once whoever asks first; throws std::runtime_error with
// libcurl's words when it cannot start. Every handle below asks for it.
void startLibrary();

namespace detail {
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
}  // namespace detail

// An easy handle; throws std::runtime_error when libcurl has no memory for one.
class Easy {
  public:
    Easy();
    CURL* get() const { return handle_.get(); }

  private:
    std::unique_ptr<CURL, detail::EasyCleanup> handle_;
};

// A multi handle. Easy handles added to it must be removed before either goes.
class Multi {
  public:
    Multi();
    CURLM* get() const { return handle_.get(); }

  private:
    std::unique_ptr<CURLM, detail::MultiCleanup> handle_;
};

// A share handle: what the easy handles given it share (look-ups, TLS sessions).
class Share {
  public:
    Share();
    CURLSH* get() const { return handle_.get(); }

  private:
    std::unique_ptr<CURLSH, detail::ShareCleanup> handle_;
};

// A list of request header lines; it must outlive the transfers that use it.
class HeaderList {
  public:
    // Throws std::runtime_error when libcurl has no memory for the line.
    void append(const char* line);
    curl_slist* get() const { return list_.get(); }

  private:
    std::unique_ptr<curl_slist, detail::ListCleanup> list_;
};

}  // namespace linkcaster::curl
