#include "submit/modern/fetch_options.h"

namespace linkcaster::modern {

void applyFetchOptions(CURL* e, const RunSettings& settings, const Trust& trust, char* error) {
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long{settings.maxRedirects});
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    if (settings.proxy == ProxyChoice::None) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else if (settings.proxy == ProxyChoice::Given) {
        curl_easy_setopt(e, CURLOPT_PROXY, settings.proxyUrl.c_str());
    }
    if (!trust.file.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, trust.file.c_str());
    }
    if (!trust.bundle.empty()) {
        curl_blob blob{const_cast<char*>(trust.bundle.data()), trust.bundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
}

}  // namespace linkcaster::modern
