#pragma once

class QCoreApplication;

namespace linkcaster::ui {

// The language the window speaks. The program is a Chinese program whose fixed texts are
// Chinese, so its added texts and Qt's own (确定, 取消) are Chinese too, whatever the system's
// locale: a window half in the user's language and half in Chinese would read worse.
inline constexpr char kWindowLanguage[] = "zh_CN";

// What installTranslations found.
struct InstalledTranslations {
    bool window = false;  // the window's own texts (built into the program)
    bool qt = false;      // Qt's own, from Qt's translations directory or beside the program
};

// Installs the window's translation and Qt's own for kWindowLanguage into `app`, which owns
// them. A missing Qt translation leaves Qt's texts in English and is no error.
InstalledTranslations installTranslations(QCoreApplication& app);

}  // namespace linkcaster::ui
