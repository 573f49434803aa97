#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "submit/submission_run.h"

namespace linkcaster {

// Fetches many addresses at once for a run; rows may finish in any order and the run puts them
// back in order. Used on the run's thread only.
class Engine {
  public:
    virtual ~Engine() = default;  // ends every transfer still going, at once
    // How many more addresses start takes now without holding them back from the rows before.
    virtual std::size_t room() const = 0;
    // Begins fetching `address` for the row `sequence`.
    virtual void start(std::int32_t sequence, std::string address) = 0;
    // True while a started address has no row yet.
    virtual bool busy() const = 0;
    // Waits until at least one row is known, and returns every known one (in any order); returns
    // none at once when not busy, or when `stop` is requested.
    virtual std::vector<ResultRow> wait(std::stop_token stop) = 0;
};

}  // namespace linkcaster
