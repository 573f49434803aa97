#pragma once

#include <functional>
#include <string>
#include <vector>

#include "submit/result_row.h"

namespace linkcaster::testing {

// A run's host that keeps every row and progress text it is given.
class RecordingHost : public RunHost {
  public:
    std::function<std::string()> domainSource = [] { return std::string("example.org"); };
    std::vector<ResultRow> rows;
    std::vector<std::string> progress;

    std::string domain() override { return domainSource(); }
    void appendRow(ResultRow row) override { rows.push_back(std::move(row)); }
    void setProgress(std::string text) override { progress.push_back(std::move(text)); }

    // "sequence address 成功|失败" for each row.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        for (const auto& r : rows) {
            out.push_back(std::to_string(r.sequence) + " " + r.address + " " +
                          std::string(r.statusWord()));
        }
        return out;
    }
};

}  // namespace linkcaster::testing
