#include "submit/modern/curl_handles.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace linkcaster::curl {

void throwOutOfMemory() {
    throw std::runtime_error("cannot start libcurl: out of memory");
}

void startLibrary() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("cannot start libcurl: ") +
                                 curl_easy_strerror(result));
    }
}

void HeaderList::append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) {
        throwOutOfMemory();
    }
    list_.release();  // now the head of `grown`
    list_.reset(grown);
}

}  // namespace linkcaster::curl
