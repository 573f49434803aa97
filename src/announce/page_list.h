#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linkcaster::announce {

// The page URLs a site announces: read once and shared by every copy of the settings, the site
// and the rows that carry them, as a list may hold 100,000 pages. Read-only; a new list
// replaces the old one whole. Kept compact: each URL as what it adds to the one before it
// (a site's pages share most of their address), a whole one every kRestartEvery pages, so
// that 100,000 pages cost about a tenth of their text.
class PageList {
    struct Store;

  public:
    static constexpr std::size_t kRestartEvery = 16;
    class Builder;

    // Reads the list in order, each URL decoded into a text of its own that lives until the
    // next step; a step forward within one run of kRestartEvery decodes one URL.
    class Reader {
      public:
        explicit Reader(const PageList& list) : Reader(list.store_) {}
        // The URL at `i` (< size()), valid until the next call.
        const std::string& at(std::size_t i);

      private:
        friend class PageList::Builder;
        explicit Reader(std::shared_ptr<const Store> store) : store_(std::move(store)) {}

        std::shared_ptr<const Store> store_;  // kept alive while read, whatever the list becomes
        std::size_t next_ = 0;                // the index of the URL after url_
        std::size_t from_ = 0;                // where its bytes begin
        std::string url_;
    };

    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const PageList* list, std::size_t at) : list_(list), at_(at) {}
        reference operator*() const { return reader().at(at_); }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.at_ == b.at_;
        }

      private:
        Reader& reader() const;

        const PageList* list_ = nullptr;
        std::size_t at_ = 0;
        mutable std::shared_ptr<Reader> reader_;  // made at the first look
    };
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = std::size_t;

    // Takes URLs one at a time, so that a list read from a file is never held as strings.
    class Builder {
      public:
        Builder();
        void add(std::string_view url);
        std::size_t size() const;
        // Whether the URL added at `i` is `url`.
        bool holds(std::size_t i, std::string_view url) const;
        PageList done() &&;

      private:
        std::shared_ptr<Store> store_;
        std::string last_;
    };

    PageList() = default;
    PageList(const std::vector<std::string>& urls);  // NOLINT: a list of pages is a page list
    PageList(std::initializer_list<std::string> urls);

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::string front() const { return (*this)[0]; }
    std::string operator[](std::size_t i) const;
    // Every URL, each a string of its own: for a list a person edits, not 100,000 pages.
    std::vector<std::string> all() const { return {begin(), end()}; }
    // Calls `visit` with each URL in order, the text valid for that call only.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        Reader reader(*this);
        for (std::size_t i = 0; i < size(); ++i) {
            visit(std::string_view(reader.at(i)));
        }
    }
    // The bytes of the URLs joined by line feeds, not counting them: what the joined text holds.
    std::size_t joinedSize() const;

    // The same list, not only an equal one: nothing to copy or compare.
    bool sharesWith(const PageList& other) const { return store_ == other.store_; }

    friend bool operator==(const PageList& a, const PageList& b);

  private:
    explicit PageList(std::shared_ptr<const Store> store) : store_(std::move(store)) {}

    std::shared_ptr<const Store> store_;
};

// URLs in increasing byte order, kept as a page list is, each found by a binary search of the
// whole ones among them: the pages IndexNow took lately may be 100,000.
class UrlSet {
  public:
    using const_iterator = PageList::const_iterator;
    using value_type = std::string;

    UrlSet() = default;
    // `sorted`: in increasing byte order, each once.
    explicit UrlSet(PageList sorted) : urls_(std::move(sorted)) {}

    bool contains(std::string_view url) const;
    bool empty() const { return urls_.empty(); }
    std::size_t size() const { return urls_.size(); }
    const_iterator begin() const { return urls_.begin(); }
    const_iterator end() const { return urls_.end(); }

  private:
    PageList urls_;
};

}  // namespace linkcaster::announce
