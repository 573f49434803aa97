#pragma once

class QUrl;
class QWidget;

namespace linkcaster::ui {

// The browser pane below the list: Qt WebEngine's view where the build has it, else our light
// view (light_browser.h), which fetches a page and shows it as Qt's rich text.
QWidget* makeBrowserPane(QWidget* parent);

// Starts showing `address` in `pane`, which makeBrowserPane made; returns at once.
void loadBrowserPane(QWidget* pane, const QUrl& address);

}  // namespace linkcaster::ui
