#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "submit/result_row.h"

namespace linkcaster {

// Fetches addresses for a run, as many at once as it has room for; rows may finish in any order
// and the run puts them back in order. Used on the run's thread only.
class Engine {
  public:
    virtual ~Engine() = default;  // ends every transfer still going, at once
    // How many more addresses start takes now without holding them back from the rows before.
    virtual std::size_t room() const = 0;
    // Begins fetching `address`; the row it gives for it carries `sequence`.
    virtual void start(std::int32_t sequence, std::string address) = 0;
    // True while a started address has no row yet.
    virtual bool busy() const = 0;
    // Waits until at least one row is known, and returns every known one (in any order); returns
    // none at once when not busy, or when `stop` is requested.
    virtual std::vector<ResultRow> wait(std::stop_token stop) = 0;
};

// Makes the engine of one run; every wait of it ends at `stop`.
using EngineFactory = std::function<std::unique_ptr<Engine>(std::stop_token stop)>;

}  // namespace linkcaster
