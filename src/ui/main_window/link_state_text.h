#pragma once

#include <QString>

#include "journal/page_check_record.h"

namespace linkcaster::ui {

// What a look at a success row's page found, in the window's words, as lines the status cell's
// tooltip adds below the row's class: the link ("[有外链·可跟踪] 锚文本:…", "[仅提及,无链接]"),
// then why the page stays out of search engines when it does ("[页面禁止收录:noindex]").
QString linkStateText(const journal::PageCheckRecord& check);

// The short name of a link state, for the list of a service's value: "可跟踪", "仅提及"...
QString linkStateWord(const std::string& link);

}  // namespace linkcaster::ui
