// What the window's tests share: a window on a link database of its own, canned service answers,
// and the user's ways of reaching its menus, dialogs and message boxes.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "ui/main_window/U_Main.h"

class QMenu;
class QAction;

namespace linkcaster::ui {
class RunSettingsDialog;
}

namespace window_test {

using linkcaster::testing::LoopbackServer;
using linkcaster::testing::ServerScript;
using linkcaster::testing::ServerStep;

// The maker's site in tests is a closed port on loopback, so the browser pane stays on the
// machine and shows its own error page.
inline const QString kTestMakerHost = QStringLiteral("127.0.0.1:1");
inline const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
inline const ServerScript kAnswerOk = {ServerStep::readHead(), ServerStep::send(kOk),
                                       ServerStep::close()};
inline const ServerScript kReset = {ServerStep::readHead(), ServerStep::reset()};
inline const ServerScript kNeverAnswer = {ServerStep::readHead(), ServerStep::hold()};
inline const ServerScript kNotFound = {
    ServerStep::readHead(),
    ServerStep::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
    ServerStep::close()};

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;  // as painted on them
};

QStringList buttonTexts(const QList<QAbstractButton*>& buttons);

// What a screen reader hears of a widget: its name, and whether it can be used.
QString accessibleName(QWidget* widget);
bool accessiblyDisabled(QWidget* widget);

// Answers every modal message box with OK, as the user would, and keeps what each said. Boxes
// that block nothing stay up for the test to look at.
class ModalBoxAnswerer : public QObject {
  public:
    ModalBoxAnswerer();

    QList<SeenBox> seen;

  private:
    static constexpr std::chrono::milliseconds kPoll{10};

    void answer();

    QTimer timer_;
};

// The message boxes named `name` up on the screen.
QList<QMessageBox*> shownBoxesNamed(const char* name);
// The completion messages and journal warnings up on the screen.
QList<QMessageBox*> completionMessages();
QList<QMessageBox*> journalWarnings();

// A window on a link database of its own, in a directory of its own.
struct WindowFixture {
    linkcaster::testing::TempDir dir;
    QString makerHost = kTestMakerHost;
    QString exportTo;            // what the export's file dialog answers
    QStringList desktopNotices;  // "title|message" of each the window gave the desktop
    std::unique_ptr<linkcaster::ui::TFrm_Main> window;

    std::filesystem::path database() const { return dir / "db1.mdb"; }

    // The templates in the order a run takes them: highest id first.
    void writeTemplates(const std::vector<std::string>& templates) const;

    // As the program makes it: each run from the run settings saved at the test's place.
    void build();

    bool open();

    template <typename Widget>
    Widget* find(const char* name) const {
        return window->findChild<Widget*>(QLatin1String(name));
    }
    QLineEdit* edt1() const { return find<QLineEdit>("edt1"); }
    QPushButton* button1() const { return find<QPushButton>("Button1"); }
    QTableView* lv1() const { return find<QTableView>("lv1"); }
    int rows() const { return lv1()->model()->rowCount(); }
    QStringList row(int index) const;
    QString progress() const { return find<QLabel>("stat1Panel3")->text(); }
    QPoint cellCentre(int row, int column) const { return cellRect(row, column).center(); }
    QRect cellRect(int row, int column) const;

    // Typed as an input method commits it, so Chinese text comes in as it would from the user.
    void type(const QString& text) const;

    void submit(const QString& domain) const;

    // Opens 运行设置 from the list's menu as the user does: the dialog once it shows, nullptr when
    // the menu had no such item or no dialog came.
    linkcaster::ui::RunSettingsDialog* openSettings() const;
};

// What a connection has received so far; nothing while it has not been accepted.
std::string receivedOn(const LoopbackServer& server, std::size_t connection);

QString addressOf(const LoopbackServer& server, const char* path);

// The settings file as a fresh reader sees it.
QSettings savedSettings();

// The tooltip the user gets on resting the pointer at `at` of `widget`; empty when none shows.
QString tooltipAt(QWidget* widget, QPoint at);

// Right-clicks the result list at `at`, as the user does to open its menu; the menu that pops up.
QMenu* popUpListMenu(QTableView* lv1, QPoint at);

QAction* menuItem(QMenu* menu, const QString& text);

// Clicks the item of the list's menu that reads `text`.
bool chooseFromListMenu(QTableView* lv1, QPoint at, const QString& text);

linkcaster::ui::RunSettingsDialog* shownSettingsDialog();
linkcaster::ui::RunSettingsDialog* waitForSettingsDialog();

// Types `text` over what a box of the dialog holds.
void retype(QWidget* dialog, const char* box, const QString& text);

QString boxText(QWidget* dialog, const char* box);

void clickDialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which);

struct ToolOutput {
    int code = 0;
    std::string out;
    std::string err;
};

// linkcaster-cli as the user runs it in a terminal, on the same journal as the window.
ToolOutput runTool(const std::vector<std::string>& args);

// The user's journal, where the window and the tool both keep their runs.
std::filesystem::path journalFile();

QByteArray fileBytes(const QString& name);
// A CSV file's records, read as a spreadsheet reads RFC 4180: quoted fields, doubled quotes.
QList<QStringList> csvRecords(const QString& text);
// The darkest pixel painted inside `rect` of `image`: the ink of the text there.
QColor darkestIn(const QImage& image, QRect rect);

template <typename Dialog>
Dialog* waitForDialog(QWidget* window) {
    Dialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = window->findChild<Dialog*>();
        return dialog != nullptr && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

// Waits until `dialog` has read what it lists from the journal; false when it says it cannot.
bool journalRead(QWidget* dialog);

// What the line above a dialog's list says of the journal: empty once the list is read.
QString journalState(QWidget* dialog);

QStringList tableRow(const QAbstractItemModel* model, int row);

QStringList headerTexts(const QAbstractItemModel* model);

}  // namespace window_test
