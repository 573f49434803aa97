#include "submit/template_source.h"

#include <charconv>
#include <string_view>

#include "db/link_table.h"
#include "db/template_query.h"

namespace linkcaster {

std::optional<std::int64_t> templateIdOf(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return n;
}

void TemplateSource::open() {
    position_ = 0;
    // A query its caller has just opened for the run is taken as it is (its recorder shares
    // the rows); any other is opened anew.
    if (query_.isOpen() && query_.text() == kTemplateQueryText) {
        query_.first();
        return;
    }
    query_.setText(kTemplateQueryText);
    query_.open();
}

std::int32_t TemplateSource::recordCount() const {
    return query_.recordCount();
}

bool TemplateSource::atEnd() const {
    return query_.eof();
}

SourceRow TemplateSource::current() const {
    return {.sequence = position_ + 1,
            .templateId = templateIdOf(query_.value(kLinkIdColumn)),
            .templateText = query_.value(kLinkTemplateColumn),
            .address = std::nullopt};
}

void TemplateSource::next() {
    query_.next();
    ++position_;
}

void TemplateSource::close() noexcept {
    query_.close();
}

}  // namespace linkcaster
