/*
 * Packs a list of URLs into one byte string and reads it back one URL at a time. Builder::add
 * writes each URL as what it does not share with the one before, and done() hands the store to a
 * PageList, whose copies share it. A Reader rebuilds URLs forward from the nearest whole one, so
 * the order of reading changes the cost but not the result.
 */
#include "announce/page_list.h"

#include <algorithm>

namespace linkcaster::announce {

// Each URL is its length shared with the one before, the length of the rest and the rest's
// bytes; the lengths in 7 bits a byte, the low ones first.
struct PageList::Store {
    std::string bytes;
    std::vector<std::size_t> restarts;  // where each kRestartEvery-th URL begins
    std::size_t count = 0;
    std::size_t urlBytes = 0;
};

namespace {

// 300 is written as 0xAC, its low seven bits with the top bit set to say more follows, then 0x02.
void putLength(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

std::size_t takeLength(const std::string& in, std::size_t& at) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        n |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return n;
        }
    }
}

}  // namespace

const std::string& PageList::Reader::at(std::size_t i) {
    if (i + 1 == next_) {
        return url_;
    }
    // Going back, or into another run, restarts at that run's whole URL: after URL 20, asking for
    // 18 decodes 16, 17 and 18, while asking for 30 goes on from 21.
    if (i < next_ || i / kRestartEvery != next_ / kRestartEvery) {
        next_ = i - i % kRestartEvery;
        from_ = store_->restarts[i / kRestartEvery];
    }
    for (; next_ <= i; ++next_) {
        const std::size_t shared = takeLength(store_->bytes, from_);
        const std::size_t rest = takeLength(store_->bytes, from_);
        // url_ still holds the URL before, so cutting it leaves the start both have; a whole URL
        // shares 0 and clears it.
        url_.resize(shared);
        url_.append(store_->bytes, from_, rest);
        from_ += rest;
    }
    return url_;
}

// Copies of an iterator made after its first look share one Reader, so reading through one can
// overwrite the text a reference from another points to.
PageList::Reader& PageList::const_iterator::reader() const {
    if (!reader_) {
        reader_ = std::make_shared<Reader>(*list_);
    }
    return *reader_;
}

PageList::Builder::Builder() : store_(std::make_shared<Store>()) {}

void PageList::Builder::add(std::string_view url) {
    Store& store = *store_;
    std::size_t shared = 0;
    if (store.count % kRestartEvery == 0) {
        store.restarts.push_back(store.bytes.size());
    } else {
        const std::size_t most = std::min(url.size(), last_.size());
        // The match must be the longest there is: operator== compares bytes, which works only
        // while equal lists are coded alike.
        while (shared < most && url[shared] == last_[shared]) {
            ++shared;
        }
    }
    putLength(store.bytes, shared);
    putLength(store.bytes, url.size() - shared);
    store.bytes.append(url.substr(shared));
    last_.assign(url);
    ++store.count;
    store.urlBytes += url.size();
}

std::size_t PageList::Builder::size() const {
    return store_->count;
}

bool PageList::Builder::holds(std::size_t i, std::string_view url) const {
    Reader reader(store_);
    return reader.at(i) == url;
}

// Moves the store out, so the builder is finished with. An empty list gets no store, which keeps
// joinedSize() from taking 1 from a count of 0.
PageList PageList::Builder::done() && {
    if (store_->count == 0) {
        return {};
    }
    store_->bytes.shrink_to_fit();
    store_->restarts.shrink_to_fit();
    return PageList(std::move(store_));
}

PageList::PageList(const std::vector<std::string>& urls) {
    Builder builder;
    for (const std::string& url : urls) {
        builder.add(url);
    }
    *this = std::move(builder).done();
}

PageList::PageList(std::initializer_list<std::string> urls)
    : PageList(std::vector<std::string>(urls)) {}

std::size_t PageList::size() const {
    return store_ ? store_->count : 0;
}

std::string PageList::operator[](std::size_t i) const {
    Reader reader(*this);
    return reader.at(i);
}

std::size_t PageList::joinedSize() const {
    return store_ ? store_->urlBytes + store_->count - 1 : 0;
}

bool UrlSet::contains(std::string_view url) const {
    if (urls_.empty()) {
        return false;
    }
    // The last run whose whole first URL is not after `url`, then along that run.
    PageList::Reader reader(urls_);
    const std::size_t runs = (urls_.size() + PageList::kRestartEvery - 1) / PageList::kRestartEvery;
    std::size_t low = 0;
    std::size_t high = runs;
    // Run `low` begins at or before `url`, or is 0, whose first URL is not compared here; run
    // `high` begins after `url` or is past the end.
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (std::string_view(reader.at(mid * PageList::kRestartEvery)) <= url) {
            low = mid;
        } else {
            high = mid;
        }
    }
    const std::size_t end = std::min(urls_.size(), (low + 1) * PageList::kRestartEvery);
    for (std::size_t i = low * PageList::kRestartEvery; i < end; ++i) {
        const std::string_view here = reader.at(i);
        if (here >= url) {
            return here == url;
        }
    }
    return false;
}

bool operator==(const PageList& a, const PageList& b) {
    // One list of URLs has one coding: equal bytes are equal lists.
    return a.sharesWith(b) ||
           (a.size() == b.size() && (a.empty() || a.store_->bytes == b.store_->bytes));
}

}  // namespace linkcaster::announce
