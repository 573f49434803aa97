#pragma once

#include "submit/run_settings.h"

namespace linkcaster::ui {

// Where the run settings live: an INI file in the user's configuration directory (on Windows
// under %APPDATA%), named by these once and for all.
inline constexpr char kSettingsOrganisation[] = "Linkcaster";
inline constexpr char kSettingsApplication[] = "linkcaster";

// The run settings last saved; a value that is missing or that settingsProblems refuses (a file
// edited by hand) is the default one. Never throws for what the file holds.
RunSettings loadRunSettings();

// Saves the settings the window's dialog edits: mode, requests in flight, redirects, time-out
// and User-Agent. The caller has checked them with settingsProblems. Throws
// std::runtime_error when the file cannot be written.
void saveRunSettings(const RunSettings& settings);

}  // namespace linkcaster::ui
