/*
 * Makes the pane and loads pages through a plain QWidget pointer, so callers need not know which
 * view the build uses. Each static_cast relies on the pane having come from makeBrowserPane in the
 * same build.
 */
#include "ui/main_window/browser_pane.h"

#include <QUrl>

#if LINKCASTER_WEB_ENGINE
#include <QWebEngineView>
#else
#include "ui/main_window/light_browser.h"
#include "ui/main_window/outbound_links.h"
#endif

namespace linkcaster::ui {

#if LINKCASTER_WEB_ENGINE

QWidget* makeBrowserPane(QWidget* parent) {
    return new QWebEngineView(parent);
}

void loadBrowserPane(QWidget* pane, const QUrl& address) {
    static_cast<QWebEngineView*>(pane)->load(address);
}

#else

QWidget* makeBrowserPane(QWidget* parent) {
    auto* pane = new LightBrowser(parent);
    // The handler uses openWebAddress, so a clicked link of a scheme other than http or https does
    // nothing.
    QObject::connect(pane, &LightBrowser::linkActivated, pane,
                     [](const QUrl& address) { openWebAddress(address.toString()); });
    return pane;
}

void loadBrowserPane(QWidget* pane, const QUrl& address) {
    static_cast<LightBrowser*>(pane)->load(address);
}

#endif

}  // namespace linkcaster::ui
