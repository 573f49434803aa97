#pragma once

#include <cstddef>
#include <vector>

#include "journal/journal.h"
#include "submit/run_source.h"

namespace linkcaster {

// Addresses a journal recorded, sent as they are: the rows a resume or a retry sends again,
// without the link database. A target of a NULL template fails as it did in its run.
class TargetSource final : public RunSource {
  public:
    explicit TargetSource(std::vector<journal::Target> targets) : targets_(std::move(targets)) {}

    void open() override { position_ = 0; }
    std::int32_t recordCount() const override;
    bool atEnd() const override { return position_ >= targets_.size(); }
    SourceRow current() const override;
    void next() override { ++position_; }
    void close() noexcept override {}

  private:
    std::vector<journal::Target> targets_;
    std::size_t position_ = 0;
};

}  // namespace linkcaster
