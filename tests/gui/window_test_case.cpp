/*
 * Sets up the whole program once and then each test anew, through the functions Qt Test calls by
 * name. initTestCase() redirects the settings before init() first clears them. init() and
 * cleanup() pair up, so the URL handlers never outlive the test that set them.
 */
#include "window_test_case.h"

#include <QDesktopServices>
#include <QTest>

#include "ui/main_window/translations.h"
#include "window_fixture.h"

namespace window_test {

namespace {
// Any scheme that reaches the desktop is caught, the unwanted ones included.
constexpr const char* kCaughtSchemes[] = {"http", "https", "file", "javascript"};
}  // namespace

void WindowTestCase::initMain() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WindowTestCase::initTestCase() {
    using linkcaster::ui::InstalledTranslations;
    const InstalledTranslations installed =
        linkcaster::ui::installTranslations(*QCoreApplication::instance());
    QVERIFY(installed.window);
    QVERIFY2(installed.qt, "Qt's own Chinese translation (package qt6-translations-l10n)");
    QVERIFY(configuration_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configuration_.path());
    // Guards the clear() in init(): if the settings still resolved outside the temporary folder,
    // every test would wipe the user's own. A failure here keeps the tests from running.
    QVERIFY(savedSettings().fileName().startsWith(configuration_.path()));
}

void WindowTestCase::init() {
    // Every test starts from the default settings and an empty journal.
    savedSettings().clear();
    state_ = std::make_unique<QTemporaryDir>();
    QVERIFY(state_->isValid());
    qputenv("XDG_STATE_HOME", state_->path().toUtf8());
    browser_.opened.clear();
    for (const char* scheme : kCaughtSchemes) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser_, "open");
    }
}

void WindowTestCase::cleanup() {
    for (const char* scheme : kCaughtSchemes) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

}  // namespace window_test
