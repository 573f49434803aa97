#include "ui/main_window/page_fetch.h"

#include <curl/curl.h>

#include <stdexcept>

#include "submit/modern/bounded_body.h"
#include "submit/modern/curl_handles.h"

namespace linkcaster::ui {

FetchedPage fetchPage(const std::string& address, const std::string& userAgent,
                      std::stop_token stop) {
    FetchedPage page;
    try {
        const curl::Easy easy;
        curl::BoundedBody body(kMaxPageBytes, stop);  // what came before the cut is shown
        char error[CURL_ERROR_SIZE] = {};
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, address.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxPageRedirects);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(kPageTimeout.count()));
        curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
        body.attachTo(e);
        const CURLcode result = curl_easy_perform(e);
        if (body.failed(result)) {
            page.error = stop.stop_requested() ? std::string("stopped")
                         : error[0] != '\0'    ? std::string(error)
                                               : std::string(curl_easy_strerror(result));
            return page;
        }
        page.ok = true;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &page.status);
        const char* text = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text != nullptr) {
            page.finalAddress = text;
        }
        text = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text != nullptr) {
            page.contentType = text;
        }
        page.body = body.take();
    } catch (const std::exception& failure) {
        page = {};
        page.error = failure.what();
    }
    return page;
}

}  // namespace linkcaster::ui
