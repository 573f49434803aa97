#pragma once

#include <functional>
#include <memory>

#include "http/client_timeouts.h"
#include "submit/engine.h"

namespace linkcaster {

namespace http {
class Connector;
}

// Makes the connector of one run; empty for the system's TCP one.
using ConnectorFactory = std::function<std::unique_ptr<http::Connector>()>;

// Makes the exact engine of one run: the program's own HTTP/1.1 client, one address at a time.
// The client is made once, with `timeouts`, and keeps its last target, connection and cookies
// from row to row; each row says what the client knew of it.
EngineFactory exactEngineFactory(http::ClientTimeouts timeouts = {},
                                 ConnectorFactory makeConnector = {});

}  // namespace linkcaster
