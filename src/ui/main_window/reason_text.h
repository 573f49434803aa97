#pragma once

#include <string>

#include <QString>

#include "outcome/outcome_class.h"
#include "outcome/reason.h"

namespace linkcaster::ui {

// A time the core writes (ISO 8601, UTC) in the user's local time, to the second; any other text
// as it is.
QString localTimeText(const std::string& isoUtc);

// A row's reason in the window's words: Chinese for every code it knows, with the system's own
// words (the reason's detail) after them; the catalogue's English where a code has no translation.
QString chineseText(const Reason& reason);

// A row's class in the window's words, such as 已失效 for dead.
QString chineseClassWord(OutcomeClass outcome);

// The status cell's tooltip: the class in brackets, then the reason ("[已失效] 状态码404").
QString classedText(OutcomeClass outcome, const Reason& reason);

}  // namespace linkcaster::ui
