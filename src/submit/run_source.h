#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace linkcaster {

// One row a run is to request.
struct SourceRow {
    std::int32_t sequence = 0;                  // the number the row is shown with
    std::optional<std::int64_t> templateId{};   // nullopt: NULL, or not a whole number
    std::optional<std::string> templateText{};  // nullopt: NULL
    // Given: requested as it is. Absent: the run puts the domain into the template.
    std::optional<std::string> address{};
};

// Where a run takes its rows from, in the order they are shown.
class RunSource {
  public:
    virtual ~RunSource() = default;
    // Makes the rows ready; throws when they cannot be had, which fails the whole run.
    virtual void open() = 0;
    virtual std::int32_t recordCount() const = 0;
    virtual bool atEnd() const = 0;
    // The current row. Throws when it cannot be read: that row fails, and the run goes on.
    virtual SourceRow current() const = 0;
    virtual void next() = 0;
    // Called on every way out of a run, whether open succeeded or not.
    virtual void close() noexcept = 0;
};

}  // namespace linkcaster
