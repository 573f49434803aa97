#pragma once

#include <QString>

#include "outcome/reason.h"

namespace linkcaster::ui {

// A row's reason in the window's words: Chinese for every code it knows, with the system's own
// words (the reason's detail) after them; the tool's English for a code it does not know yet.
QString chineseText(const Reason& reason);

}  // namespace linkcaster::ui
