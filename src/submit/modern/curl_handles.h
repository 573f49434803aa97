#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl, wrapped once: its global start and each of its handles owned by one RAII type, for
// the modern engine, the site check and the window's page fetch alike.
namespace linkcaster::curl {

// libcurl's process-wide start, made once whoever asks first; throws std::runtime_error with
// libcurl's words when it cannot start. Every handle below asks for it.
void startLibrary();

[[noreturn]] void throwOutOfMemory();

// One libcurl handle, made by `make` once libcurl has started and freed by `release`; throws
// std::runtime_error when libcurl has no memory for it.
template <typename T, T* (*make)(), auto release>
class Handle {
  public:
    Handle() {
        startLibrary();
        handle_.reset(make());
        if (!handle_) {
            throwOutOfMemory();
        }
    }
    T* get() const { return handle_.get(); }

  private:
    struct Release {
        void operator()(T* handle) const { release(handle); }
    };
    std::unique_ptr<T, Release> handle_;
};

using Easy = Handle<CURL, curl_easy_init, curl_easy_cleanup>;
// Easy handles added to a multi handle must be removed before either goes.
using Multi = Handle<CURLM, curl_multi_init, curl_multi_cleanup>;
// What the easy handles given it share (look-ups, TLS sessions).
using Share = Handle<CURLSH, curl_share_init, curl_share_cleanup>;

// A list of request header lines; it must outlive the transfers that use it.
class HeaderList {
  public:
    // Throws std::runtime_error when libcurl has no memory for the line.
    void append(const char* line);
    curl_slist* get() const { return list_.get(); }

  private:
    struct Release {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Release> list_;
};

}  // namespace linkcaster::curl
