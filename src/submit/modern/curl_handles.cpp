#include "submit/modern/curl_handles.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace linkcaster::curl {

namespace {

[[noreturn]] void outOfMemory() {
    throw std::runtime_error("cannot start libcurl: out of memory");
}

}  // namespace

void startLibrary() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("cannot start libcurl: ") +
                                 curl_easy_strerror(result));
    }
}

Easy::Easy() {
    startLibrary();
    handle_.reset(curl_easy_init());
    if (!handle_) {
        outOfMemory();
    }
}

Multi::Multi() {
    startLibrary();
    handle_.reset(curl_multi_init());
    if (!handle_) {
        outOfMemory();
    }
}

Share::Share() {
    startLibrary();
    handle_.reset(curl_share_init());
    if (!handle_) {
        outOfMemory();
    }
}

void HeaderList::append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) {
        outOfMemory();
    }
    list_.release();  // now the head of `grown`
    list_.reset(grown);
}

}  // namespace linkcaster::curl
