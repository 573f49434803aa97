#pragma once

#include <exception>

#include <QString>

#include "linkcaster/version.h"

class QWidget;

namespace linkcaster::ui {

// The product title: caption of the window, of the error box and of untitled dialogs.
inline constexpr char kApplicationTitle[] = LINKCASTER_PRODUCT_TITLE;
// The caption of the program's own prompts.
inline constexpr char kPromptCaption[] = "提示";

// An error's text as the error box shows it: blanks, line breaks and full stops at the end are
// removed, then one full stop is added unless the text is empty or ends in a character that
// sorts before '.', such as '\'', ')' or '!'.
QString withFullStop(QString text);

// The application error box: the title as caption, the error icon, OK, and the error's text.
// Modal; the program carries on once it is closed.
void showApplicationError(QWidget* owner, const QString& text);
// The same with `detail`, the core's or the system's own words, behind the box's details button.
void showApplicationError(QWidget* owner, const QString& text, const QString& detail);

// What the error box says of an error that carries no text.
QString unknownErrorText();

// Runs a handler of the main window. Qt must never see an exception, and an error that escapes
// a handler is the user's to read, not the end of the program.
template <typename Handler>
void runHandler(QWidget* owner, Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        showApplicationError(owner, QString::fromUtf8(e.what()));
    } catch (...) {
        showApplicationError(owner, unknownErrorText());
    }
}

}  // namespace linkcaster::ui
