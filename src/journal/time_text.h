#pragma once

#include "text/time_text.h"

namespace linkcaster::journal {

// The journal's times are written as every layer writes them.
using text::isoUtc;

}  // namespace linkcaster::journal
