#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace linkcaster::announce {

// The page URLs a site announces: read once and shared by every copy of the settings, the site
// and the rows that carry them, as a list may hold 100,000 pages. Read-only; a new list
// replaces the old one whole.
class PageList {
  public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    PageList() = default;
    PageList(std::vector<std::string> urls)  // NOLINT: a list of pages is a page list
        : urls_(urls.empty() ? nullptr
                             : std::make_shared<const std::vector<std::string>>(std::move(urls))) {}
    PageList(std::initializer_list<std::string> urls) : PageList(std::vector<std::string>(urls)) {}

    const std::vector<std::string>& all() const { return urls_ ? *urls_ : none(); }
    const_iterator begin() const { return all().begin(); }
    const_iterator end() const { return all().end(); }
    std::size_t size() const { return all().size(); }
    bool empty() const { return all().empty(); }
    const std::string& front() const { return all().front(); }
    const std::string& operator[](std::size_t i) const { return all()[i]; }

    // The same list, not only an equal one: nothing to copy or compare.
    bool sharesWith(const PageList& other) const { return urls_ == other.urls_; }

    friend bool operator==(const PageList& a, const PageList& b) {
        return a.sharesWith(b) || a.all() == b.all();
    }

  private:
    static const std::vector<std::string>& none() {
        static const std::vector<std::string> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<std::string>> urls_;
};

}  // namespace linkcaster::announce
