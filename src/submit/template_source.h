#pragma once

#include "submit/run_source.h"

namespace linkcaster {

// A row's id as a template id: nullopt for NULL or what is not a whole number.
std::optional<std::int64_t> templateIdOf(const std::optional<std::string>& idText);

class TemplateQuery;

// The templates of the link database, highest id first, through the template query.
class TemplateSource final : public RunSource {
  public:
    explicit TemplateSource(TemplateQuery& query) : query_(query) {}

    void open() override;
    std::int32_t recordCount() const override;
    bool atEnd() const override;
    SourceRow current() const override;
    void next() override;
    void close() noexcept override;

  private:
    TemplateQuery& query_;
    std::int32_t position_ = 0;  // rows passed since open
};

}  // namespace linkcaster
