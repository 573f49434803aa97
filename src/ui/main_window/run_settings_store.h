#pragma once

#include <chrono>
#include <optional>

#include "submit/run_settings.h"

namespace linkcaster::ui {

// Where the run settings live: an INI file in the user's configuration directory (on Windows
// under %APPDATA%), named by these once and for all.
inline constexpr char kSettingsOrganisation[] = "Linkcaster";
inline constexpr char kSettingsApplication[] = "linkcaster";

// The run settings last saved; a value that is missing or that settingsProblems refuses (a file
// edited by hand) is the default one. Never throws for what the file holds.
RunSettings loadRunSettings();

// Saves the settings the window's dialog edits: mode, requests in flight and to one host,
// redirects, time-out, User-Agent and proxy. The caller has checked them with settingsProblems.
// Throws std::runtime_error when the file cannot be written.
void saveRunSettings(const RunSettings& settings);

// What the journal keeps the window's runs from sending; off, both of them, unless the user
// sets them.
struct JournalRules {
    std::optional<int> quarantineAfter;            // dead in each of its last N runs: not sent
    std::optional<std::chrono::minutes> cooldown;  // succeeded for the domain since: not sent
};

// The rules last saved; a value out of range (a file edited by hand) is off.
JournalRules loadJournalRules();
// Throws std::runtime_error when the file cannot be written.
void saveJournalRules(const JournalRules& rules);

// Whether each success row's page is checked right after it succeeds (提交后自动验证); off unless
// the user turns it on.
bool loadVerifyAfterSubmit();
// Throws std::runtime_error when the file cannot be written.
void saveVerifyAfterSubmit(bool verify);

// Whether the pages found drawn by scripts are looked at again in a browser (用浏览器核验); off
// unless the user turns it on.
bool loadBrowserCheck();
// Throws std::runtime_error when the file cannot be written.
void saveBrowserCheck(bool check);

}  // namespace linkcaster::ui
