#include "window_fixture.h"

#include <sstream>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QToolTip>

#include "cli/cli.h"
#include "journal/location.h"
#include "submit/run_settings.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/settings_dialog.h"

namespace window_test {

using namespace linkcaster;
using namespace linkcaster::ui;

QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

QString accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

bool accessiblyDisabled(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->state().disabled;
}

ModalBoxAnswerer::ModalBoxAnswerer() {
    connect(&timer_, &QTimer::timeout, this, &ModalBoxAnswerer::answer);
    timer_.start(kPoll);
}

void ModalBoxAnswerer::answer() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible() && box->windowModality() != Qt::NonModal) {
            seen.append(
                {box->windowTitle(), box->text(), box->icon(), buttonTexts(box->buttons())});
            box->button(QMessageBox::Ok)->click();
        }
    }
}

QList<QMessageBox*> shownBoxesNamed(const char* name) {
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible()) {
            boxes.append(qobject_cast<QMessageBox*>(window));
        }
    }
    return boxes;
}

QList<QMessageBox*> completionMessages() {
    return shownBoxesNamed("completionMessage");
}

QList<QMessageBox*> journalWarnings() {
    return shownBoxesNamed("journalWarning");
}

void WindowFixture::writeTemplates(const std::vector<std::string>& templates) const {
    std::vector<testing::LinkRow> rows;
    auto id = static_cast<std::int32_t>(templates.size());
    for (const std::string& urlTemplate : templates) {
        rows.push_back({id--, urlTemplate});
    }
    testing::writeLinkDatabase(database(), rows);
}

void WindowFixture::build() {
    window = std::make_unique<TFrm_Main>(MainWindowSettings{
        .makerSite = {.host = makerHost},
        .databasePlaces = {database()},
        .makeRunOptions = runOptionsWith,
        .chooseExportFile = [this](QWidget*) { return exportTo; },
        .notifyDesktop =
            [this](const QString& title, const QString& message) {
                desktopNotices << title + QLatin1Char('|') + message;
            },
    });
}

bool WindowFixture::open() {
    build();
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

QStringList WindowFixture::row(int index) const {
    QStringList cells;
    for (int column = 0; column < 3; ++column) {
        cells << lv1()->model()->index(index, column).data().toString();
    }
    return cells;
}

QRect WindowFixture::cellRect(int row, int column) const {
    return lv1()->visualRect(lv1()->model()->index(row, column));
}

void WindowFixture::type(const QString& text) const {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edt1(), &commit);
}

void WindowFixture::submit(const QString& domain) const {
    type(domain);
    QTest::mouseClick(button1(), Qt::LeftButton);
}

std::string receivedOn(const LoopbackServer& server, std::size_t connection) {
    return server.connectionsAccepted() > connection ? server.received(connection) : std::string();
}

QString addressOf(const LoopbackServer& server, const char* path) {
    return QString::fromStdString(server.url(path));
}

QSettings savedSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

QString tooltipAt(QWidget* widget, QPoint at) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) {
        return QStringLiteral("(the last tooltip stays)");
    }
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QMenu* popUpListMenu(QTableView* lv1, QPoint at) {
    QWidget* viewport = lv1->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &request);
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    });
    return shown ? menu : nullptr;
}

QAction* menuItem(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

bool chooseFromListMenu(QTableView* lv1, QPoint at, const QString& text) {
    QMenu* menu = popUpListMenu(lv1, at);
    QAction* action = menu != nullptr ? menuItem(menu, text) : nullptr;
    if (action == nullptr || !action->isEnabled()) {
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; });
}

RunSettingsDialog* WindowFixture::openSettings() const {
    if (!chooseFromListMenu(lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)..."))) {
        return nullptr;
    }
    return waitForSettingsDialog();
}

RunSettingsDialog* shownSettingsDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<RunSettingsDialog*>(window);
        if (dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

RunSettingsDialog* waitForSettingsDialog() {
    RunSettingsDialog* dialog = nullptr;
    return QTest::qWaitFor([&] { return (dialog = shownSettingsDialog()) != nullptr; }) ? dialog
                                                                                        : nullptr;
}

void retype(QWidget* dialog, const char* box, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(box));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Committed as an input method does, so Chinese text comes in as it would from the user.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

QString boxText(QWidget* dialog, const char* box) {
    return dialog->findChild<QLineEdit*>(QLatin1String(box))->text();
}

void clickDialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

ToolOutput runTool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    ToolOutput result;
    result.code = runCli(args, {.out = out, .err = err}, {});
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::filesystem::path journalFile() {
    return journal::defaultJournalFile().value();
}

QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QString journalState(QWidget* dialog) {
    const auto* state = dialog->findChild<QLabel*>(QStringLiteral("journalState"));
    return state == nullptr || state->isHidden() ? QString() : state->text();
}

bool journalRead(QWidget* dialog) {
    // Read off the UI thread: the dialog says so until the list is in, or why it is not.
    const QString reading =
        QApplication::translate("linkcaster::ui::JournalStateLabel", "Reading the journal...");
    return QTest::qWaitFor([&] { return journalState(dialog) != reading; }) &&
           journalState(dialog).isEmpty();
}

QStringList tableRow(const QAbstractItemModel* model, int row) {
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column) {
        cells << model->index(row, column).data().toString();
    }
    return cells;
}

QStringList headerTexts(const QAbstractItemModel* model) {
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column) {
        texts << model->headerData(column, Qt::Horizontal).toString();
    }
    return texts;
}

QList<QStringList> csvRecords(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << std::exchange(field, {});
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << std::exchange(field, {});
            records << std::exchange(record, {});
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

QColor darkestIn(const QImage& image, QRect rect) {
    QColor darkest = Qt::white;
    for (int y = rect.top(); y <= rect.bottom() && y < image.height(); ++y) {
        for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness()) {
                darkest = c;
            }
        }
    }
    return darkest;
}

}  // namespace window_test
