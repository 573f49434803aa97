#include "ui/main_window/page_fetch.h"

#include <curl/curl.h>

#include <stdexcept>

#include "submit/modern/curl_handles.h"

namespace linkcaster::ui {

namespace {

struct Transfer {
    std::string body;
    bool cut = false;  // the page passed kMaxPageBytes and was cut there
    std::stop_token stop;
};

std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::size_t room = kMaxPageBytes - transfer.body.size();
    if (bytes > room) {
        transfer.body.append(data, room);
        transfer.cut = true;
        return 0;  // ends the transfer; what came is shown
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

FetchedPage fetchPage(const std::string& address, const std::string& userAgent,
                      std::stop_token stop) {
    FetchedPage page;
    try {
        const curl::Easy easy;
        Transfer transfer;
        transfer.stop = stop;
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
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        const CURLcode result = curl_easy_perform(e);
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.cut)) {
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
        page.body = std::move(transfer.body);
    } catch (const std::exception& failure) {
        page = {};
        page.error = failure.what();
    }
    return page;
}

}  // namespace linkcaster::ui
