#include "submit/modern/bounded_body.h"

#include <algorithm>
#include <utility>

namespace linkcaster::curl {

namespace {

std::size_t write(char* bytes, std::size_t size, std::size_t count, void* body) {
    return static_cast<BoundedBody*>(body)->keep(bytes, size * count);
}

int progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

BoundedBody::BoundedBody(std::size_t limit, std::stop_token stop, PastLimit past)
    : limit_(limit), stop_(std::move(stop)), past_(past) {}

void BoundedBody::attachTo(CURL* e) {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &stop_);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

std::size_t BoundedBody::keep(const char* bytes, std::size_t n) {
    const std::size_t room = limit_ - bytes_.size();
    bytes_.append(bytes, std::min(n, room));
    if (n <= room) {
        return n;
    }
    cut_ = true;
    return past_ == PastLimit::End ? 0 : n;
}

void BoundedBody::reserve(std::size_t announced) {
    bytes_.reserve(std::min(announced, limit_));
}

bool BoundedBody::failed(CURLcode code) const {
    return code != CURLE_OK && !(code == CURLE_WRITE_ERROR && cut_ && past_ == PastLimit::End);
}

}  // namespace linkcaster::curl
