// The main window, offscreen: its controls, size and place, a run as the user starts and ends it,
// the pages it opens, the result list's menu and the run settings, and a link database that is
// missing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWebEngineView>

#include "cli/cli.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_journal.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"
#include "support/fixture_database.h"
#include "support/loopback_server.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/run_history_dialog.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "ui/main_window/site_check_dialog.h"
#include "ui/main_window/translations.h"
#include "ui/main_window/window_placement.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using testing::LoopbackServer;
using testing::ServerScript;
using testing::ServerStep;

namespace {

// The maker's site in tests is a closed port on loopback, so the browser pane stays on the
// machine and shows its own error page.
const QString kTestMakerHost = QStringLiteral("127.0.0.1:1");
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
const ServerScript kAnswerOk = {ServerStep::readHead(), ServerStep::send(kOk), ServerStep::close()};
const ServerScript kReset = {ServerStep::readHead(), ServerStep::reset()};
const ServerScript kNeverAnswer = {ServerStep::readHead(), ServerStep::hold()};
const ServerScript kNotFound = {
    ServerStep::readHead(),
    ServerStep::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
    ServerStep::close()};

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;  // as painted on them
};

QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

// What a screen reader hears of a widget: its name, and whether it can be used.
QString accessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}
bool accessiblyDisabled(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->state().disabled;
}

// Answers every modal message box with OK, as the user would, and keeps what each said. Boxes
// that block nothing stay up for the test to look at.
class ModalBoxAnswerer : public QObject {
  public:
    ModalBoxAnswerer() {
        connect(&timer_, &QTimer::timeout, this, &ModalBoxAnswerer::answer);
        timer_.start(kPoll);
    }

    QList<SeenBox> seen;

  private:
    static constexpr std::chrono::milliseconds kPoll{10};

    void answer() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box != nullptr && box->isVisible() && box->windowModality() != Qt::NonModal) {
                seen.append(
                    {box->windowTitle(), box->text(), box->icon(), buttonTexts(box->buttons())});
                box->button(QMessageBox::Ok)->click();
            }
        }
    }

    QTimer timer_;
};

QList<QMessageBox*> completionMessages() {
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("completionMessage") && window->isVisible()) {
            boxes.append(qobject_cast<QMessageBox*>(window));
        }
    }
    return boxes;
}

// A window on a link database of its own, in a directory of its own.
struct WindowFixture {
    testing::TempDir dir;
    QString makerHost = kTestMakerHost;
    QString exportTo;  // what the export's file dialog answers
    std::unique_ptr<TFrm_Main> window;

    std::filesystem::path database() const { return dir / "db1.mdb"; }

    // The templates in the order a run takes them: highest id first.
    void writeTemplates(const std::vector<std::string>& templates) const {
        std::vector<testing::LinkRow> rows;
        auto id = static_cast<std::int32_t>(templates.size());
        for (const std::string& urlTemplate : templates) {
            rows.push_back({id--, urlTemplate});
        }
        testing::writeLinkDatabase(database(), rows);
    }

    // As the program makes it: each run from the run settings saved at the test's place.
    void build() {
        window = std::make_unique<TFrm_Main>(MainWindowSettings{
            .makerSite = {.host = makerHost},
            .databasePlaces = {database()},
            .makeRunOptions = runOptionsWith,
            .chooseExportFile = [this](QWidget*) { return exportTo; },
        });
    }

    bool open() {
        build();
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    template <typename Widget>
    Widget* find(const char* name) const {
        return window->findChild<Widget*>(QLatin1String(name));
    }
    QLineEdit* edt1() const { return find<QLineEdit>("edt1"); }
    QPushButton* button1() const { return find<QPushButton>("Button1"); }
    QTableView* lv1() const { return find<QTableView>("lv1"); }
    int rows() const { return lv1()->model()->rowCount(); }
    QStringList row(int index) const {
        QStringList cells;
        for (int column = 0; column < 3; ++column) {
            cells << lv1()->model()->index(index, column).data().toString();
        }
        return cells;
    }
    QString progress() const { return find<QLabel>("stat1Panel3")->text(); }
    QPoint cellCentre(int row, int column) const { return cellRect(row, column).center(); }
    QRect cellRect(int row, int column) const {
        return lv1()->visualRect(lv1()->model()->index(row, column));
    }

    // Typed as an input method commits it, so Chinese text comes in as it would from the user.
    void type(const QString& text) const {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edt1(), &commit);
    }

    void submit(const QString& domain) const {
        type(domain);
        QTest::mouseClick(button1(), Qt::LeftButton);
    }
};

QString textOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    return {};
}

// What a connection has received so far; nothing while it has not been accepted.
std::string receivedOn(const LoopbackServer& server, std::size_t connection) {
    return server.connectionsAccepted() > connection ? server.received(connection) : std::string();
}

QString addressOf(const LoopbackServer& server, const char* path) {
    return QString::fromStdString(server.url(path));
}

// The first and last column in which the two images differ; {-1, -1} when they do not.
std::pair<int, int> differingColumns(const QImage& a, const QImage& b) {
    std::pair<int, int> columns{-1, -1};
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns = {columns.first < 0 ? x : columns.first, x};
                break;
            }
        }
    }
    return columns;
}

// How wide a control's text is when painted in its font with room to spare, against how wide
// the control paints it (what changes when its text is taken away): equal when nothing is cut
// off. A mnemonic's "&" is not painted; its underline lies under its letter.
template <typename Control>
std::pair<int, int> paintedTextWidths(Control* control) {
    const QString text = control->text();
    const QString painted = QString(text).remove(QLatin1Char('&'));
    const QFontMetrics metrics(control->font());
    QImage free(metrics.horizontalAdvance(painted) + 40, metrics.height() + 10,
                QImage::Format_RGB32);
    free.fill(Qt::white);
    QImage blank = free;
    {
        QPainter painter(&free);
        painter.setFont(control->font());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 5 + metrics.ascent()), painted);
    }
    const auto [freeFirst, freeLast] = differingColumns(free, blank);
    const QImage shown = control->grab().toImage();
    control->setText(QString());
    const QImage empty = control->grab().toImage();
    control->setText(text);
    const auto [shownFirst, shownLast] = differingColumns(shown, empty);
    return {freeLast - freeFirst, shownLast - shownFirst};
}

// The settings file as a fresh reader sees it.
QSettings savedSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

// The darkest pixel painted inside `rect` of `image`: the ink of the text there.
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

// The tooltip the user gets on resting the pointer at `at` of `widget`; empty when none shows.
QString tooltipAt(QWidget* widget, QPoint at) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) {
        return QStringLiteral("(the last tooltip stays)");
    }
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Right-clicks the result list at `at`, as the user does to open its menu; the menu that pops up.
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

// Clicks the item of the list's menu that reads `text`.
bool chooseFromListMenu(QTableView* lv1, QPoint at, const QString& text) {
    QMenu* menu = popUpListMenu(lv1, at);
    QAction* action = menu != nullptr ? menuItem(menu, text) : nullptr;
    if (action == nullptr || !action->isEnabled()) {
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; });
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

// Types `text` over what a box of the dialog holds.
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

struct ToolOutput {
    int code = 0;
    std::string out;
    std::string err;
};

// linkcaster-cli as the user runs it in a terminal, on the same journal as the window.
ToolOutput runTool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    ToolOutput result;
    result.code = runCli(args, {.out = out, .err = err}, {});
    result.out = out.str();
    result.err = err.str();
    return result;
}

// The user's journal, where the window and the tool both keep their runs.
std::filesystem::path journalFile() {
    return journal::defaultJournalFile().value();
}

QByteArray fileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

template <typename Dialog>
Dialog* waitForDialog(QWidget* window) {
    Dialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = window->findChild<Dialog*>();
        return dialog != nullptr && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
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

QList<QMessageBox*> journalWarnings() {
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("journalWarning") && window->isVisible()) {
            boxes.append(qobject_cast<QMessageBox*>(window));
        }
    }
    return boxes;
}

}  // namespace

// Stands in for the desktop's browser: records every address handed to it.
class AddressRecorder : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class MainWindowTest : public QObject {
    Q_OBJECT

  public:
    // Qt WebEngine needs this before the application object exists.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void appearance();
    void textsAreNotCutOff_data();
    void textsAreNotCutOff();
    void progressIsNotCutOff();
    void domainBoxTakesAnyLength();
    void resultList();
    void statusBar();
    void startsReadyForInput();
    void sizeNeverChanges();
    void placedAtTheCentreOfTheDesktop();
    void keys();
    void refusesADomainThatIsNoHostName();
    void wholeRun();
    void closingDuringRunStopsIt();
    void makerLinks();
    void doubleClick_data();
    void doubleClick();
    void doubleClickWithoutSelection();
    void listMenu_data();
    void listMenu();
    void listMenuBelowTheRows();
    void exportAndClearTheList();
    void listMenuFromTheKeyboard();
    void settingsPersist();
    void settingsRefused_data();
    void settingsRefused();
    void modeShownBeforeTheFirstRun();
    void settingsFollowTheMode();
    void statusTooltipShowsReason();
    void modernRunFromSavedSettings();
    void closingDuringModernRunStopsIt();
    void siteSettingsAndSiteCheck();
    void missingDatabase();
    void runsAreJournaled();
    void unusableJournalWarnsAndRunsOn_data();
    void unusableJournalWarnsAndRunsOn();
    void historyShowsTheToolsRuns();
    void retrySendsTheFailedRows();
    void historyResumesAnInterruptedRun();
    void servicesAndQuarantine();
    void cleanupTestCase();

  private:
    // One run's rows, shared by the double-click tests.
    bool runLinksFixture();

    // The user's configuration during the tests: never the real one.
    QTemporaryDir configuration_;
    // The user's journal of runs ($XDG_STATE_HOME), new for each test.
    std::unique_ptr<QTemporaryDir> state_;
    AddressRecorder browser_;
    std::unique_ptr<LoopbackServer> linkServer_;
    std::unique_ptr<WindowFixture> links_;
};

void MainWindowTest::initTestCase() {
    const InstalledTranslations installed = installTranslations(*QCoreApplication::instance());
    QVERIFY(installed.window);
    QVERIFY2(installed.qt, "Qt's own Chinese translation (package qt6-translations-l10n)");
    QVERIFY(configuration_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configuration_.path());
    QVERIFY(savedSettings().fileName().startsWith(configuration_.path()));
}

void MainWindowTest::init() {
    // Every test starts from the default settings and an empty journal.
    savedSettings().clear();
    state_ = std::make_unique<QTemporaryDir>();
    QVERIFY(state_->isValid());
    qputenv("XDG_STATE_HOME", state_->path().toUtf8());
    browser_.opened.clear();
    // Any scheme that reaches the desktop is caught here, the unwanted ones included.
    for (const char* scheme : {"http", "https", "file", "javascript"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser_, "open");
    }
}

void MainWindowTest::cleanup() {
    for (const char* scheme : {"http", "https", "file", "javascript"}) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

void MainWindowTest::cleanupTestCase() {
    links_.reset();
    linkServer_.reset();
}

void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    const auto row = [](const char* name, const char* className, QRect geometry,
                        const QString& text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << geometry << text;
    };
    // Bands of the client area, then the controls inside the group box.
    row("grp1", "QGroupBox", {0, 0, 447, 89}, "域名信息");
    row("lv1", "QTableView", {0, 89, 447, 263}, "");
    row("wb1", "QWebEngineView", {0, 352, 447, 111}, "");
    row("stat1", "QStatusBar", {0, 463, 447, 19}, "");
    row("lbl1", "QLabel", {9, 23, 65, 13}, "输入域名:");
    row("edt1", "QLineEdit", {74, 18, 185, 21}, "");
    row("Button1", "QPushButton", {267, 16, 79, 25}, "提交(&S)");
    row("Button2", "QPushButton", {354, 16, 88, 25}, "使用帮助(&H)");
    row("lbl2", "QLabel", {76, 49, 114, 13}, "例如:" + kTestMakerHost);
    row("lbl3", "QLabel", {376, 51, 63, 13}, "检查更新");
    row("lbl4", "QLabel", {74, 69, 353, 13}, "提示:双击网址可以打开提交的网页,查看发布后的信息.");
}

void MainWindowTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    WindowFixture fixture;
    fixture.writeTemplates({});
    fixture.build();
    const auto* widget = fixture.find<QWidget>(name.toLatin1().constData());
    QVERIFY(widget != nullptr);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(textOf(widget), text);
}

void MainWindowTest::appearance() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    fixture.build();
    TFrm_Main& window = *fixture.window;
    QCOMPARE(window.windowTitle(), QStringLiteral("QuenmoorV1.1"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.font().pointSize(), 8);
    const QString face = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                             ? QStringLiteral("MS Sans Serif")
                             : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QCOMPARE(window.font().family(), face);

    for (const char* name : {"Button1", "Button2"}) {
        const auto* button = fixture.find<QPushButton>(name);
        QVERIFY2(!button->isDefault() && !button->autoDefault(), name);
    }
    // lbl1 paints its own background; the others let the group box show through.
    QVERIFY(fixture.find<QLabel>("lbl1")->autoFillBackground());
    for (const char* name : {"lbl2", "lbl3", "lbl4"}) {
        QVERIFY2(!fixture.find<QLabel>(name)->autoFillBackground(), name);
    }
    // The labels, the group box and the status bar never take the focus.
    for (const char* name : {"lbl1", "lbl2", "lbl3", "lbl4", "grp1", "stat1"}) {
        QVERIFY2(fixture.find<QWidget>(name)->focusPolicy() == Qt::NoFocus, name);
    }
    auto* lbl3 = fixture.find<QLabel>("lbl3");
    // The link is painted blue: its text pixels, not the palette it was given.
    const QImage link = lbl3->grab().toImage();
    int blue = 0;
    int other = 0;
    for (int y = 0; y < link.height(); ++y) {
        for (int x = 0; x < link.width(); ++x) {
            const QColor c = link.pixelColor(x, y);
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) {
                ++blue;
            } else if (c.red() < 128 && std::abs(c.red() - c.blue()) < 30) {
                ++other;  // dark grey: text in any other colour
            }
        }
    }
    QVERIFY2(blue >= 20 && other == 0,
             qPrintable(QStringLiteral("%1 blue pixels, %2 dark grey").arg(blue).arg(other)));
    QCOMPARE(lbl3->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(lbl3->font(), window.font());
}

void MainWindowTest::textsAreNotCutOff_data() {
    QTest::addColumn<QString>("makerHost");
    QTest::newRow("default maker host") << QStringLiteral("www.example.com");
    // 24 characters, of the widest letters a host may have.
    QTest::newRow("24-character maker host") << QStringLiteral("WWWWWWWWWWWW.EXAMPLE.COM");
}

void MainWindowTest::textsAreNotCutOff() {
    QFETCH(QString, makerHost);
    WindowFixture fixture;
    fixture.makerHost = makerHost;
    fixture.writeTemplates({});
    // Built, not shown: the browser pane never goes to this host.
    fixture.build();
    QCOMPARE(fixture.find<QLabel>("lbl2")->text(), QStringLiteral("例如:") + makerHost);
    QCOMPARE(fixture.find<QLabel>("stat1Panel2")->text(), QStringLiteral("http://") + makerHost);
    for (const char* name : {"lbl1", "lbl2", "lbl3", "lbl4", "lblMode", "stat1Panel1",
                             "stat1Panel2", "Button1", "Button2"}) {
        auto* widget = fixture.find<QWidget>(name);
        auto* button = qobject_cast<QPushButton*>(widget);
        const auto [free, shown] = button != nullptr
                                       ? paintedTextWidths(button)
                                       : paintedTextWidths(qobject_cast<QLabel*>(widget));
        QVERIFY2(free > 0 && std::abs(free - shown) <= 1,
                 qPrintable(QStringLiteral("%1: text %2 px wide, %3 px of it painted in a %4 px "
                                           "control")
                                .arg(QLatin1String(name))
                                .arg(free)
                                .arg(shown)
                                .arg(widget->width())));
    }
    // The sizes stay as they are.
    QCOMPARE(fixture.find<QLabel>("lbl2")->geometry(), QRect(76, 49, 114, 13));
    QCOMPARE(fixture.find<QLabel>("stat1Panel2")->width(), 125);
}

void MainWindowTest::progressIsNotCutOff() {
    // Ten thousand services on a closed loopback port: each refuses at once.
    const std::uint16_t closedPort = testing::refusedPort();
    WindowFixture fixture;
    const std::string address = "http://127.0.0.1:" + std::to_string(closedPort) + "/?d=@#$@#$";
    fixture.writeTemplates(std::vector<std::string>(10'000, address));
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE_WITH_TIMEOUT(completionMessages().size(), 1, 60'000);
    auto* panel = fixture.find<QLabel>("stat1Panel3");
    QCOMPARE(panel->text(), QStringLiteral("共条10000记录，当前第10000条"));
    const auto [free, shown] = paintedTextWidths(panel);
    QVERIFY2(free > 0 && std::abs(free - shown) <= 1,
             qPrintable(QStringLiteral("text %1 px wide, %2 px of it painted in a %3 px panel")
                            .arg(free)
                            .arg(shown)
                            .arg(panel->width())));
    fixture.window->close();
}

void MainWindowTest::domainBoxTakesAnyLength() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    // Longer than a line edit's usual limit of 32,767 characters, pasted as a user would.
    const QString domain = QString(40'000, QLatin1Char('a')) + QStringLiteral(".example");
    QApplication::clipboard()->setText(domain);
    fixture.edt1()->setFocus();
    QTest::keyClick(fixture.edt1(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fixture.edt1()->text().size(), domain.size());
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 1);
    QVERIFY(receivedOn(server, 0).starts_with("GET /?d=" + domain.toStdString() + " HTTP/1.1\r\n"));
    fixture.window->close();
}

void MainWindowTest::resultList() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    fixture.build();
    QTableView* lv1 = fixture.lv1();
    QVERIFY(lv1->showGrid());
    QCOMPARE(lv1->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(lv1->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!lv1->isSortingEnabled());
    QVERIFY(!lv1->horizontalHeader()->sectionsClickable());
    QVERIFY(lv1->verticalHeader()->isHidden());
    QVERIFY(lv1->editTriggers() & QAbstractItemView::SelectedClicked);
    QVERIFY(!(lv1->editTriggers() & QAbstractItemView::DoubleClicked));
    const QStringList headers = {"序号", "网址", "状态"};
    const QList<int> widths = {50, 300, 50};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(lv1->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        QCOMPARE(lv1->horizontalHeader()->sectionSize(column), widths[column]);
    }
    // Without the focus the selection looks like any other row.
    const QPalette palette = lv1->palette();
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
             palette.color(QPalette::Inactive, QPalette::Base));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
             palette.color(QPalette::Inactive, QPalette::Text));
}

void MainWindowTest::statusBar() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    const auto* stat1 = fixture.find<QStatusBar>("stat1");
    QCOMPARE(stat1->focusPolicy(), Qt::NoFocus);
    const QStringList texts = {"QuenmoorV1.1", "http://" + kTestMakerHost, ""};
    const char* names[] = {"stat1Panel1", "stat1Panel2", "stat1Panel3"};
    for (int i = 0; i < 3; ++i) {
        const auto* panel = fixture.find<QLabel>(names[i]);
        QCOMPARE(panel->parentWidget(), stat1);
        QCOMPARE(panel->text(), texts[i]);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        // The system's status bar font and colour, not the window's.
        QCOMPARE(panel->font().family(), QApplication::font("QStatusBar").family());
        QCOMPARE(panel->font().pointSizeF(), QApplication::font("QStatusBar").pointSizeF());
        QCOMPARE(panel->foregroundRole(), QPalette::ButtonText);
    }
    QCOMPARE(fixture.find<QLabel>("stat1Panel1")->width(), 120);
    QCOMPARE(fixture.find<QLabel>("stat1Panel2")->width(), 125);
    // The third panel takes the rest of the bar up to the sizing grip.
    const auto* grip = stat1->findChild<QSizeGrip*>();
    QVERIFY(grip != nullptr && grip->isVisible());
    const QRect third = fixture.find<QLabel>("stat1Panel3")->geometry();
    QVERIFY2(third.width() >= 50, qPrintable(QString::number(third.width())));
    QVERIFY2(grip->geometry().left() - third.right() < 10,
             qPrintable(QStringLiteral("panel ends at %1, grip starts at %2")
                            .arg(third.right())
                            .arg(grip->geometry().left())));
}

void MainWindowTest::startsReadyForInput() {
    LoopbackServer site({kAnswerOk});
    WindowFixture fixture;
    fixture.makerHost = QStringLiteral("127.0.0.1:%1").arg(site.port());
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));
    QCOMPARE(QApplication::focusWidget(), fixture.edt1());
    QCOMPARE(fixture.edt1()->text(), QString());
    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(fixture.progress(), QString());
    // The browser pane has gone to its page.
    QTRY_VERIFY(receivedOn(site, 0).starts_with("GET /Varsk/seo10.html HTTP/1.1\r\n"));
    auto* wb1 = fixture.find<QWebEngineView>("wb1");

    // Tab goes edt1, Button1, Button2, lv1 and on into the browser pane.
    const QList<QWidget*> order = {fixture.button1(), fixture.find<QWidget>("Button2"),
                                   fixture.lv1()};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() == wb1 || wb1->isAncestorOf(QApplication::focusWidget()));
}

void MainWindowTest::sizeNeverChanges() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    TFrm_Main& window = *fixture.window;
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QCOMPARE(window.minimumSize(), QSize(447, 482));
    QCOMPARE(window.maximumSize(), QSize(447, 482));

    window.resize(600, 700);
    QCOMPARE(window.size(), QSize(447, 482));
    window.showMaximized();
    QTRY_VERIFY(!window.isMaximized());
    QCOMPARE(window.size(), QSize(447, 482));
}

void MainWindowTest::placedAtTheCentreOfTheDesktop() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    // The platform here knows its frame before the window is shown, so the frame's own size
    // counts. Where a window manager frames it later, window_end_to_end checks the placement.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint expected =
        centredTopLeft(primary->virtualSize(), fixture.window->frameGeometry().size(),
                       primary->geometry().topLeft());
    QCOMPARE(fixture.window->frameGeometry().topLeft(), expected);
    // Placed once: a window moved by the user stays where it was put.
    fixture.window->move(3, 4);
    fixture.window->showMinimized();
    fixture.window->showNormal();
    QCOMPARE(fixture.window->frameGeometry().topLeft(), QPoint(3, 4));
}

void MainWindowTest::keys() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));

    // Alt+S with an empty box: the prompt, and no run.
    {
        ModalBoxAnswerer answerer;
        QTest::keyClick(fixture.edt1(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("请输入要提交的域名."));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
        // Qt's own Chinese words its OK button.
        QCOMPARE(answerer.seen[0].buttons, QStringList{QStringLiteral("确定")});
    }
    QVERIFY(fixture.button1()->isEnabled());
    // The offscreen platform does not hand the activation back when the prompt goes.
    fixture.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));

    // Enter in the box starts nothing, as no button is the default one.
    QTest::keyClicks(fixture.edt1(), QStringLiteral("example.com"));
    QTest::keyClick(fixture.edt1(), Qt::Key_Return);
    QTest::keyClick(fixture.edt1(), Qt::Key_Enter);
    QVERIFY(fixture.button1()->isEnabled());

    // Alt+H opens the help page (a mnemonic presses its button a moment later).
    QTest::keyClick(fixture.edt1(), Qt::Key_H, Qt::AltModifier);
    QTRY_COMPARE(browser_.opened,
                 QList<QUrl>{QUrl("http://" + kTestMakerHost + "/article/58.html")});

    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(server.connectionsAccepted(), std::size_t{0});
}

void MainWindowTest::refusesADomainThatIsNoHostName() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({"xmlrpc:@#$@#$", server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    const struct {
        QString domain;
        QString said;
    } cases[] = {
        {QString::fromStdString(server.url("/")),
         QStringLiteral("域名以协议“http:”开头,请只填写主机名")},
        {QStringLiteral("x.cn/a"), QStringLiteral("域名含有'/',主机名中不能有此字符")},
        {QStringLiteral("x .cn"), QStringLiteral("域名含有U+0020,主机名中不能有此字符")},
    };
    for (const auto& c : cases) {
        ModalBoxAnswerer answerer;
        fixture.edt1()->setText(c.domain);
        fixture.button1()->click();
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
        QCOMPARE(answerer.seen[0].text, c.said);
        QVERIFY(fixture.button1()->isEnabled());
    }
    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(server.connectionsAccepted(), std::size_t{0});
}

void MainWindowTest::wholeRun() {
    // The second template's service breaks the connection; the rest answer.
    LoopbackServer server({kAnswerOk, kReset, kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$"),
                            server.url("/c?d=@#$@#$&again=@#$@#$")});
    QVERIFY(fixture.open());

    fixture.submit(QStringLiteral("例子.com"));
    QVERIFY(!fixture.button1()->isEnabled());
    QTRY_COMPARE(completionMessages().size(), 1);
    QVERIFY(fixture.button1()->isEnabled());
    QCOMPARE(fixture.rows(), 3);
    QCOMPARE(fixture.row(0), QStringList({"1", addressOf(server, "/a?d=例子.com"), "成功"}));
    QCOMPARE(fixture.row(1), QStringList({"2", addressOf(server, "/b?d=例子.com"), "失败"}));
    QCOMPARE(fixture.row(2),
             QStringList({"3", addressOf(server, "/c?d=例子.com&again=例子.com"), "成功"}));
    QCOMPARE(fixture.progress(), QStringLiteral("共条3记录，当前第3条"));

    // The message is owned by no window and blocks nothing: a second run starts under it.
    QMessageBox* first = completionMessages().first();
    QCOMPARE(first->text(), QStringLiteral("  全部外链已发布完成    "));
    QCOMPARE(first->windowTitle(), QStringLiteral("提示"));
    QCOMPARE(first->icon(), QMessageBox::Information);
    QCOMPARE(first->parentWidget(), nullptr);
    QCOMPARE(first->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    fixture.edt1()->clear();
    fixture.submit(QStringLiteral("b.example"));
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(fixture.rows(), 6);
    QCOMPARE(fixture.row(3), QStringList({"1", addressOf(server, "/a?d=b.example"), "成功"}));
    QCOMPARE(fixture.row(5)[0], QStringLiteral("3"));
    QCOMPARE(fixture.progress(), QStringLiteral("共条3记录，当前第3条"));

    // Closing the window takes the messages with it.
    fixture.window->close();
    QTRY_COMPARE(completionMessages().size(), 0);
}

void MainWindowTest::closingDuringRunStopsIt() {
    LoopbackServer server({kAnswerOk, kNeverAnswer});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a"), server.url("/b"), server.url("/c")});
    QVERIFY(fixture.open());
    ModalBoxAnswerer answerer;

    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(fixture.rows(), 1);
    // The second request is in flight, and its service never answers.
    QTRY_VERIFY(receivedOn(server, 1).find("GET /b ") != std::string::npos);

    QElapsedTimer clock;
    clock.start();
    fixture.window->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    fixture.window.reset();
    // Stopping does not wait out the read time-out of the request in flight.
    QVERIFY2(clock.elapsed() < kReadTimeout.count() / 2,
             qPrintable(QStringLiteral("closing took %1 ms").arg(clock.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(completionMessages().size(), 0);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(server.connectionsAccepted(), std::size_t{2});
}

void MainWindowTest::makerLinks() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    auto* lbl3 = fixture.find<QLabel>("lbl3");
    QTest::mouseClick(lbl3, Qt::LeftButton);
    QTest::mouseClick(fixture.find<QPushButton>("Button2"), Qt::LeftButton);
    // A press on the link that is let go elsewhere opens nothing.
    QTest::mousePress(lbl3, Qt::LeftButton);
    QTest::mouseRelease(lbl3, Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(browser_.opened, QList<QUrl>({QUrl("http://" + kTestMakerHost + "?seo"),
                                           QUrl("http://" + kTestMakerHost + "/article/58.html")}));
}

bool MainWindowTest::runLinksFixture() {
    if (links_) {
        return true;
    }
    linkServer_ = std::make_unique<LoopbackServer>(std::vector<ServerScript>{kAnswerOk});
    links_ = std::make_unique<WindowFixture>();
    links_->writeTemplates({linkServer_->url("/ok?d=@#$@#$"), "HTTPS://127.0.0.1:1/secure",
                            "file:///etc/passwd", "javascript:alert(1)"});
    if (!links_->open()) {
        return false;
    }
    ModalBoxAnswerer answerer;
    links_->submit(QStringLiteral("example.com"));
    if (!QTest::qWaitFor([&] { return !completionMessages().isEmpty(); })) {
        return false;
    }
    completionMessages().first()->close();
    return links_->rows() == 4;
}

void MainWindowTest::doubleClick_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("opens");
    QTest::newRow("success row") << 0 << true;
    QTest::newRow("failure row, https in capitals") << 1 << true;
    QTest::newRow("local file") << 2 << false;
    QTest::newRow("script") << 3 << false;
}

void MainWindowTest::doubleClick() {
    QFETCH(int, row);
    QFETCH(bool, opens);
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    const QPoint at = lv1->visualRect(lv1->model()->index(row, 1)).center();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, at);
    const QList<QUrl> expected = opens ? QList<QUrl>{QUrl(links_->row(row)[1])} : QList<QUrl>{};
    QCOMPARE(browser_.opened, expected);
}

void MainWindowTest::doubleClickWithoutSelection() {
    // A list without rows.
    {
        WindowFixture empty;
        empty.writeTemplates({});
        QVERIFY(empty.open());
        QTest::mouseDClick(empty.lv1()->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    }
    // Below the last row: the first click leaves no row selected.
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {},
                      lv1->visualRect(lv1->model()->index(0, 1)).center());
    QVERIFY(lv1->selectionModel()->hasSelection());
    const QPoint below(100, lv1->viewport()->height() - 5);
    QVERIFY(!lv1->indexAt(below).isValid());
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(!lv1->selectionModel()->hasSelection());
    QCOMPARE(browser_.opened, QList<QUrl>{});
}

void MainWindowTest::listMenu_data() {
    doubleClick_data();
}

void MainWindowTest::listMenu() {
    QFETCH(int, row);
    QFETCH(bool, opens);
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    const QPoint at = links_->cellCentre(row, 0);
    const QString address = links_->row(row)[1];

    QApplication::clipboard()->clear();
    QVERIFY(chooseFromListMenu(lv1, at, QStringLiteral("复制网址(&C)")));
    QCOMPARE(QApplication::clipboard()->text(), address);
    // The menu chose the row under the pointer.
    QCOMPARE(lv1->selectionModel()->selectedRows().value(0).row(), row);

    // Opening it hands the desktop what a double click hands it, and refuses what it refuses.
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, links_->cellCentre(row, 1));
    const QList<QUrl> doubleClicked = browser_.opened;
    browser_.opened.clear();
    QVERIFY(chooseFromListMenu(lv1, at, QStringLiteral("打开网址(&O)")));
    QCOMPARE(browser_.opened, doubleClicked);
    QCOMPARE(browser_.opened, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
}

// A CSV file's records, read as a spreadsheet reads RFC 4180: quoted fields, doubled quotes.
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

void MainWindowTest::exportAndClearTheList() {
    LoopbackServer server({kAnswerOk, kReset});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b,\"c\"")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QTableView* lv1 = fixture.lv1();

    // The rows in the list go to the file the dialog names, as a spreadsheet reads them back.
    fixture.exportTo = QString::fromStdString((fixture.dir / "结果.csv").string());
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("导出结果(&E)...")));
    QFile file(fixture.exportTo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = csvRecords(QString::fromUtf8(file.readAll()));
    QCOMPARE(records.size(), 3);
    const QStringList header = records[0];
    const auto field = [&](int record, const char* name) {
        return records[record].value(header.indexOf(QLatin1String(name)));
    };
    QCOMPARE(field(1, "seq"), QStringLiteral("1"));
    QCOMPARE(field(1, "address"), fixture.row(0)[1]);
    QCOMPARE(field(1, "ok"), QStringLiteral("true"));
    QCOMPARE(field(1, "status"), QStringLiteral("200"));
    QCOMPARE(field(2, "address"), fixture.row(1)[1]);
    QCOMPARE(field(2, "ok"), QStringLiteral("false"));
    QCOMPARE(field(2, "template"), QString::fromStdString(server.url("/b,\"c\"")));

    // Cleared on the user's word only; with nothing in it there is nothing to export or clear.
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("清除列表(&L)")));
    QCOMPARE(fixture.rows(), 0);
    QMenu* menu = popUpListMenu(lv1, QPoint(100, 10));
    QVERIFY(menu != nullptr);
    QVERIFY(!menuItem(menu, QStringLiteral("导出结果(&E)..."))->isEnabled());
    QVERIFY(!menuItem(menu, QStringLiteral("清除列表(&L)"))->isEnabled());
    menu->close();
    fixture.window->close();
}

void MainWindowTest::listMenuBelowTheRows() {
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, links_->cellCentre(0, 1));
    // Below the rows there is no address to copy or open; the settings are still there.
    QMenu* menu = popUpListMenu(lv1, QPoint(100, lv1->viewport()->height() - 5));
    QVERIFY(menu != nullptr);
    QVERIFY(!lv1->selectionModel()->hasSelection());
    QVERIFY(!menuItem(menu, QStringLiteral("复制网址(&C)"))->isEnabled());
    QVERIFY(!menuItem(menu, QStringLiteral("打开网址(&O)"))->isEnabled());
    QVERIFY(menuItem(menu, QStringLiteral("运行设置(&T)..."))->isEnabled());
    menu->close();
    QCOMPARE(browser_.opened, QList<QUrl>{});
}

void MainWindowTest::listMenuFromTheKeyboard() {
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, links_->cellCentre(1, 1));
    // The menu key, with the pointer over another row: the menu is the selected row's.
    QCursor::setPos(lv1->viewport()->mapToGlobal(links_->cellCentre(0, 1)));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          lv1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(lv1, &key);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    QApplication::clipboard()->clear();
    QTest::keyClick(menu, Qt::Key_C);
    QTRY_COMPARE(QApplication::clipboard()->text(), links_->row(1)[1]);
    QCOMPARE(lv1->selectionModel()->selectedRows().value(0).row(), 1);
}

void MainWindowTest::settingsPersist() {
    QStringList texts;
    {
        WindowFixture fixture;
        fixture.writeTemplates({});
        QVERIFY(fixture.open());
        QVERIFY(
            chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
        RunSettingsDialog* dialog = waitForSettingsDialog();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("运行设置"));
        QCOMPARE(buttonTexts(dialog->findChild<QDialogButtonBox*>()->buttons()),
                 QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));
        // The defaults, as the user first sees them.
        auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
        QCOMPARE(mode->currentText(), QStringLiteral("精确模式"));
        QCOMPARE(boxText(dialog, "inFlight"), QStringLiteral("8"));
        QCOMPARE(boxText(dialog, "maxRedirects"), QStringLiteral("5"));
        QCOMPARE(boxText(dialog, "timeout"), QStringLiteral("10000"));
        QCOMPARE(boxText(dialog, "userAgent"),
                 QString::fromStdString(RunSettings::defaultUserAgent()));
        auto* proxy = dialog->findChild<QComboBox*>(QStringLiteral("proxy"));
        QCOMPARE(proxy->currentText(), QStringLiteral("环境变量"));
        // The per-host default follows requests at once; the journal leaves nothing out.
        QCOMPARE(boxText(dialog, "perHost"), QString());
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("perHost"))->placeholderText(),
                 QStringLiteral("2"));
        QCOMPARE(boxText(dialog, "quarantineAfter"), QString());
        QCOMPARE(boxText(dialog, "cooldown"), QString());

        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Down);
        QCOMPARE(mode->currentText(), QStringLiteral("现代模式"));
        retype(dialog, "inFlight", QStringLiteral("64"));
        retype(dialog, "maxRedirects", QStringLiteral("0"));
        retype(dialog, "timeout", QStringLiteral("2500"));
        retype(dialog, "userAgent", QStringLiteral("探测/1.0 (test)"));
        retype(dialog, "perHost", QStringLiteral("3"));
        retype(dialog, "quarantineAfter", QStringLiteral("4"));
        retype(dialog, "cooldown", QStringLiteral("30"));
        proxy->setFocus();
        proxy->lineEdit()->selectAll();
        QTest::keyClicks(proxy->lineEdit(), QStringLiteral("socks5://127.0.0.1:1080"));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QTRY_VERIFY(shownSettingsDialog() == nullptr);
        fixture.window->close();
    }
    {
        const QSettings saved = savedSettings();
        QCOMPARE(saved.value("run/mode").toString(), QStringLiteral("modern"));
        QCOMPARE(saved.value("run/inFlight").toInt(), 64);
        QCOMPARE(saved.value("run/maxRedirects").toInt(), 0);
        QCOMPARE(saved.value("run/timeoutMs").toInt(), 2500);
        QCOMPARE(saved.value("run/userAgent").toString(), QStringLiteral("探测/1.0 (test)"));
        QCOMPARE(saved.value("run/proxy").toString(), QStringLiteral("socks5://127.0.0.1:1080"));
        QCOMPARE(saved.value("run/perHost").toInt(), 3);
        QCOMPARE(saved.value("journal/quarantineAfter").toInt(), 4);
        QCOMPARE(saved.value("journal/cooldownMinutes").toInt(), 30);
    }
    // A new window shows them; Cancel keeps them as they were.
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* dialog = waitForSettingsDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("runMode"))->currentText(),
             QStringLiteral("现代模式"));
    QCOMPARE(boxText(dialog, "inFlight"), QStringLiteral("64"));
    QCOMPARE(boxText(dialog, "maxRedirects"), QStringLiteral("0"));
    QCOMPARE(boxText(dialog, "timeout"), QStringLiteral("2500"));
    QCOMPARE(boxText(dialog, "userAgent"), QStringLiteral("探测/1.0 (test)"));
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("proxy"))->currentText(),
             QStringLiteral("socks5://127.0.0.1:1080"));
    QCOMPARE(boxText(dialog, "perHost"), QStringLiteral("3"));
    QCOMPARE(boxText(dialog, "quarantineAfter"), QStringLiteral("4"));
    QCOMPARE(boxText(dialog, "cooldown"), QStringLiteral("30"));
    retype(dialog, "inFlight", QStringLiteral("3"));
    clickDialogButton(dialog, QDialogButtonBox::Cancel);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(savedSettings().value("run/inFlight").toInt(), 64);
    fixture.window->close();
}

void MainWindowTest::settingsRefused_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    const QString inFlight = QStringLiteral("同时请求数必须是1到64之间的整数.");
    const QString redirects = QStringLiteral("最多跳转次数必须是0到50之间的整数.");
    const QString timeout = QStringLiteral("超时必须是大于0的整数(毫秒).");
    QTest::newRow("no request in flight") << "inFlight"
                                          << "0" << inFlight;
    QTest::newRow("65 in flight") << "inFlight"
                                  << "65" << inFlight;
    QTest::newRow("in flight not a number") << "inFlight"
                                            << "eight" << inFlight;
    QTest::newRow("in flight empty") << "inFlight"
                                     << "" << inFlight;
    QTest::newRow("negative redirects") << "maxRedirects"
                                        << "-1" << redirects;
    QTest::newRow("51 redirects") << "maxRedirects"
                                  << "51" << redirects;
    QTest::newRow("no time-out") << "timeout"
                                 << "0" << timeout;
    QTest::newRow("time-out with a fraction") << "timeout"
                                              << "1.5" << timeout;
    QTest::newRow("time-out beyond an int") << "timeout"
                                            << "99999999999" << timeout;
    const QString perHost = QStringLiteral("每主机请求数必须留空,或是1到同时请求数之间的整数.");
    QTest::newRow("no request to a host") << "perHost"
                                          << "0" << perHost;
    QTest::newRow("more to a host than at once") << "perHost"
                                                 << "9" << perHost;
    QTest::newRow("quarantine after no run")
        << "quarantineAfter"
        << "0" << QStringLiteral("隔离失效服务的次数必须留空,或是1到1000之间的整数.");
    QTest::newRow("cooldown not a number")
        << "cooldown"
        << "ten" << QStringLiteral("冷却时间必须留空,或是1到525600之间的整数分钟.");
}

void MainWindowTest::settingsRefused() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    RunSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The modern mode, which takes every box.
    auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("runMode"));
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    retype(&dialog, box.toLatin1().constData(), typed);
    ModalBoxAnswerer answerer;
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
    QCOMPARE(answerer.seen[0].text, problem);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    // The dialog stays, and nothing is saved.
    QVERIFY(dialog.isVisible());
    QVERIFY(savedSettings().allKeys().isEmpty());

    // Values that a file edited by hand holds and the core refuses are the defaults again.
    {
        QSettings saved = savedSettings();
        saved.setValue("run/mode", "fast");
        saved.setValue("run/" + (box == "timeout" ? QStringLiteral("timeoutMs") : box), typed);
    }
    const RunSettings loaded = loadRunSettings();
    const RunSettings defaults;
    QCOMPARE(loaded.mode, defaults.mode);
    QCOMPARE(loaded.inFlight, defaults.inFlight);
    QCOMPARE(loaded.maxRedirects, defaults.maxRedirects);
    QCOMPARE(loaded.timeout, defaults.timeout);
}

void MainWindowTest::modeShownBeforeTheFirstRun() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    auto* label = fixture.find<QLabel>("lblMode");
    QVERIFY(label->isVisible());
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:精确模式"));
    // Beside the fixed controls, on none of them.
    for (QWidget* control : fixture.find<QGroupBox>("grp1")->findChildren<QWidget*>()) {
        QVERIFY2(control == label || !control->geometry().intersects(label->geometry()),
                 qPrintable(control->objectName()));
    }

    // Saving another mode shows it at once.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* dialog = waitForSettingsDialog();
    QVERIFY(dialog != nullptr);
    auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:精确模式"));
    clickDialogButton(dialog, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:现代模式"));
    fixture.window->close();

    // A new window starts with the saved mode.
    WindowFixture again;
    again.writeTemplates({});
    again.build();
    QCOMPARE(again.find<QLabel>("lblMode")->text(), QStringLiteral("运行方式:现代模式"));
}

void MainWindowTest::settingsFollowTheMode() {
    RunSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("runMode"));
    auto* explanation = dialog.findChild<QLabel*>(QStringLiteral("runModeExplanation"));
    const auto usable = [&](const char* box) {
        return !accessiblyDisabled(dialog.findChild<QLineEdit*>(QLatin1String(box)));
    };
    // The exact run takes only the time-out, and the dialog says what it cannot do.
    QCOMPARE(accessibleName(explanation),
             QStringLiteral("逐个发出请求,请求的格式固定不变;不支持https,也不跟随跳转."));
    QVERIFY(usable("timeout"));
    QVERIFY(!usable("inFlight"));
    QVERIFY(!usable("maxRedirects"));
    QVERIFY(!usable("userAgent"));

    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(mode->currentText(), QStringLiteral("现代模式"));
    QCOMPARE(accessibleName(explanation), QStringLiteral("支持https和跳转,同时发出多个请求."));
    for (const char* box : {"timeout", "inFlight", "maxRedirects", "userAgent"}) {
        QVERIFY2(usable(box), box);
    }
    QTest::keyClick(mode, Qt::Key_Up);
    QVERIFY(!usable("inFlight"));
}

void MainWindowTest::statusTooltipShowsReason() {
    LoopbackServer server({kAnswerOk, kReset});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a"), server.url("/b")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(1)[2], QStringLiteral("失败"));

    QWidget* viewport = fixture.lv1()->viewport();
    // The class and the reason in the window's language.
    QCOMPARE(tooltipAt(viewport, fixture.cellCentre(0, 2)), QStringLiteral("[正常] 状态码200"));
    const QString failed = tooltipAt(viewport, fixture.cellCentre(1, 2));
    QVERIFY2(
        failed.startsWith(QStringLiteral("[出错] ")) && failed.contains(QStringLiteral("重置")),
        qPrintable(failed));
    // Only the status cell tells why.
    QCOMPARE(tooltipAt(viewport, fixture.cellCentre(1, 1)), QString());
    // The run was the exact one, as the panel's tooltip says.
    auto* panel = fixture.find<QLabel>("stat1Panel3");
    QCOMPARE(tooltipAt(panel, panel->rect().center()), QStringLiteral("运行方式:精确模式"));
    QCOMPARE(fixture.progress(), QStringLiteral("共条2记录，当前第2条"));
    fixture.window->close();
}

void MainWindowTest::modernRunFromSavedSettings() {
    if (!modernEngineBuilt()) {
        QSKIP("this build has no modern run");
    }
    RunSettings settings;
    settings.mode = EngineMode::Modern;
    settings.timeout = std::chrono::milliseconds(1'500);
    saveRunSettings(settings);
    // A server each, as the modern run asks them all at once.
    LoopbackServer ok({kAnswerOk});
    LoopbackServer missing({kNotFound});
    LoopbackServer silent({kNeverAnswer});
    WindowFixture fixture;
    fixture.writeTemplates({ok.url("/a"), missing.url("/b"), silent.url("/c")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));

    // While the silent service keeps the run going, the panel says which run it is.
    QTRY_VERIFY(receivedOn(silent, 0).starts_with("GET /c HTTP/1.1\r\n"));
    QVERIFY(fixture.rows() < 3);
    auto* panel = fixture.find<QLabel>("stat1Panel3");
    QCOMPARE(tooltipAt(panel, panel->rect().center()), QStringLiteral("运行方式:现代模式"));
    QCOMPARE(panel->accessibleDescription(), QStringLiteral("运行方式:现代模式"));
    // The User-Agent is the run setting's (the three requests go out together, in any order).
    QTRY_VERIFY(receivedOn(ok, 0).find("User-Agent: " + settings.userAgent + "\r\n") !=
                std::string::npos);

    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.rows(), 3);
    QCOMPARE(fixture.row(0), QStringList({"1", addressOf(ok, "/a"), "成功"}));
    QCOMPARE(fixture.row(1)[2], QStringLiteral("失败"));
    QCOMPARE(fixture.row(2)[2], QStringLiteral("失败"));
    QWidget* viewport = fixture.lv1()->viewport();
    const QString found = tooltipAt(viewport, fixture.cellCentre(0, 2));
    const QString notFound = tooltipAt(viewport, fixture.cellCentre(1, 2));
    const QString timedOut = tooltipAt(viewport, fixture.cellCentre(2, 2));
    // In the window's language, the whole row's budget named.
    QCOMPARE(found, QStringLiteral("[正常] 状态码200"));
    QCOMPARE(notFound, QStringLiteral("[已失效] 状态码404"));
    QCOMPARE(timedOut, QStringLiteral("[超时] 等待响应时超时(1500毫秒)"));
    // A screen reader gets the class too, without the colour.
    QCOMPARE(fixture.lv1()->model()->index(1, 2).data(Qt::AccessibleDescriptionRole).toString(),
             notFound);
    // The dead row's 失败 is painted in another colour than the timed-out one's, and 成功 in
    // neither.
    fixture.lv1()->clearSelection();
    fixture.lv1()->setCurrentIndex({});
    const QImage painted = viewport->grab().toImage();
    const QColor okInk = darkestIn(painted, fixture.cellRect(0, 2));
    const QColor deadInk = darkestIn(painted, fixture.cellRect(1, 2));
    const QColor slowInk = darkestIn(painted, fixture.cellRect(2, 2));
    QVERIFY2(deadInk.red() > deadInk.green() + 60, qPrintable(deadInk.name()));
    QVERIFY2(slowInk.red() > slowInk.blue() + 60 && slowInk.green() > deadInk.green() + 30,
             qPrintable(slowInk.name()));
    QVERIFY2(okInk.hslSaturation() < 60, qPrintable(okInk.name()));
    fixture.window->close();
}

void MainWindowTest::closingDuringModernRunStopsIt() {
    if (!modernEngineBuilt()) {
        QSKIP("this build has no modern run");
    }
    RunSettings settings;
    settings.mode = EngineMode::Modern;
    settings.inFlight = 2;
    saveRunSettings(settings);
    // Every slot busy with a service that never answers, and a third template waiting.
    LoopbackServer first({kNeverAnswer});
    LoopbackServer second({kNeverAnswer});
    LoopbackServer third({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({first.url("/a"), second.url("/b"), third.url("/c")});
    QVERIFY(fixture.open());
    ModalBoxAnswerer answerer;
    fixture.submit(QStringLiteral("example.com"));
    QTRY_VERIFY(receivedOn(first, 0).starts_with("GET /a ") &&
                receivedOn(second, 0).starts_with("GET /b "));

    QElapsedTimer clock;
    clock.start();
    fixture.window->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    fixture.window.reset();
    QVERIFY2(clock.elapsed() < settings.timeout.count() / 2,
             qPrintable(QStringLiteral("closing took %1 ms").arg(clock.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(completionMessages().size(), 0);
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(third.connectionsAccepted(), std::size_t{0});
}

void MainWindowTest::missingDatabase() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    // The box ends the text at its closing quote: a full stop after a quote is dropped.
    const QString expected = QStringLiteral("Could not find file '%1'")
                                 .arg(QString::fromStdString(fixture.database().string()));
    ModalBoxAnswerer answerer;

    // Start-up reports it and goes on.
    fixture.build();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].caption, QStringLiteral("QuenmoorV1.1"));
    QCOMPARE(answerer.seen[0].text, expected);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    fixture.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));

    // A run tries again, fails the same way, and ends without the completion message.
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].text, expected);
    QTRY_VERIFY(fixture.button1()->isEnabled());
    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(completionMessages().size(), 0);

    // Once the file is there, the next run opens it.
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(0), QStringList({"1", addressOf(server, "/?d=example.com"), "成功"}));
    QCOMPARE(answerer.seen.size(), 2);
    fixture.window->close();
}

void MainWindowTest::runsAreJournaled() {
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("例子.com"));
    QTRY_COMPARE(completionMessages().size(), 1);

    // The tool lists the window's run from the user's journal, and shows its rows as the window
    // showed them.
    const ToolOutput listed = runTool({"--list-runs", "--json"});
    QCOMPARE(listed.code, 0);
    const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).object();
    QCOMPARE(run.value("domain").toString(), QStringLiteral("例子.com"));
    QCOMPARE(run.value("mode").toString(), QStringLiteral("exact"));
    QCOMPARE(run.value("rows").toInt(), 2);
    QCOMPARE(run.value("succeeded").toInt(), 1);
    QCOMPARE(run.value("failed").toInt(), 1);
    QCOMPARE(run.value("state").toString(), QStringLiteral("completed"));
    const ToolOutput shown = runTool({"--show", "last"});
    QCOMPARE(
        QString::fromStdString(shown.out),
        QStringList({fixture.row(0).join('\t'), fixture.row(1).join('\t'), QString()}).join('\n'));
    QCOMPARE(journalWarnings().size(), 0);
    fixture.window->close();
}

void MainWindowTest::unusableJournalWarnsAndRunsOn_data() {
    QTest::addColumn<QByteArray>("inTheWay");  // what lies where the journal's folder goes
    QTest::addColumn<bool>("asJournal");       // in the journal's place instead
    QTest::newRow("a file where its folder goes") << QByteArray("not a folder") << false;
    QTest::newRow("a file that is no journal") << QByteArray("SQLite? no, a note\n") << true;
}

void MainWindowTest::unusableJournalWarnsAndRunsOn() {
    QFETCH(QByteArray, inTheWay);
    QFETCH(bool, asJournal);
    const std::filesystem::path journal = journalFile();
    const QString blocked =
        QString::fromStdString((asJournal ? journal : journal.parent_path()).string());
    if (asJournal) {
        std::filesystem::create_directories(journal.parent_path());
    }
    {
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(inTheWay);
    }
    LoopbackServer server({kAnswerOk, kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());

    // The run goes on and completes; the user is told once, without being stopped.
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(0), QStringList({"1", addressOf(server, "/?d=example.com"), "成功"}));
    QTRY_COMPARE(journalWarnings().size(), 1);
    QMessageBox* warning = journalWarnings().first();
    QVERIFY2(warning->text().startsWith(QStringLiteral("运行记录无法保存,运行照常进行")),
             qPrintable(warning->text()));
    QCOMPARE(warning->icon(), QMessageBox::Warning);
    QCOMPARE(warning->windowModality(), Qt::NonModal);
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(fixture.rows(), 2);
    QCOMPARE(journalWarnings().size(), 1);
    // What was in the way is left as it was.
    QCOMPARE(fileBytes(blocked), inTheWay);
    fixture.window->close();
}

void MainWindowTest::historyShowsTheToolsRuns() {
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    // A run the user made in a terminal.
    QCOMPARE(runTool({"--db", fixture.database().string(), "tool.example"}).code, 0);
    QVERIFY(fixture.open());

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* dialog = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("运行记录"));
    const auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runList"))->model();
    QCOMPARE(headerTexts(runs),
             QStringList({"编号", "开始时间", "域名", "运行方式", "行数", "成功", "失败", "状态"}));
    QCOMPARE(runs->rowCount(), 1);
    const QStringList run = tableRow(runs, 0);
    QCOMPARE(run.mid(2), QStringList({"tool.example", "精确模式", "2", "1", "1", "已完成"}));
    QCOMPARE(run[0], QStringLiteral("1"));
    QVERIFY2(QDateTime::fromString(run[1], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(),
             qPrintable(run[1]));

    // Its rows, as the result list shows rows.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("showRun")), Qt::LeftButton);
    QDialog* rowsView = nullptr;
    QTRY_VERIFY((rowsView = dialog->findChild<QDialog*>(QStringLiteral("runRowsDialog"))) !=
                nullptr);
    const auto* rows = rowsView->findChild<QTableView*>(QStringLiteral("runRows"))->model();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(tableRow(rows, 0), QStringList({"1", addressOf(server, "/a?d=tool.example"), "成功"}));
    QCOMPARE(tableRow(rows, 1), QStringList({"2", addressOf(server, "/b?d=tool.example"), "失败"}));
    rowsView->close();

    // Exported, it is the file the tool's --export writes.
    fixture.exportTo = QString::fromStdString((fixture.dir / "run.csv").string());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportRun")), Qt::LeftButton);
    QCOMPARE(fileBytes(fixture.exportTo),
             QByteArray::fromStdString(runTool({"--export", "1"}).out));
    dialog->close();
    fixture.window->close();
}

void MainWindowTest::retrySendsTheFailedRows() {
    LoopbackServer server({kAnswerOk, kNotFound, kReset, kAnswerOk, kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates(
        {server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$"), server.url("/c?d=@#$@#$")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(server.connectionsAccepted(), 3u);

    // Only the two that failed go again, as they were requested, with their numbers.
    fixture.edt1()->clear();
    QVERIFY(chooseFromListMenu(fixture.lv1(), fixture.cellCentre(0, 1),
                               QStringLiteral("重试失败项(&R)")));
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(server.connectionsAccepted(), 5u);
    QVERIFY(receivedOn(server, 3).starts_with("GET /b?d=example.com HTTP/1.1\r\n"));
    QVERIFY(receivedOn(server, 4).starts_with("GET /c?d=example.com HTTP/1.1\r\n"));
    QCOMPARE(fixture.rows(), 5);
    QCOMPARE(fixture.row(3), QStringList({"2", addressOf(server, "/b?d=example.com"), "成功"}));
    QCOMPARE(fixture.row(4), QStringList({"3", addressOf(server, "/c?d=example.com"), "成功"}));

    // A run of its own in the journal, linked to the one it retried.
    journal::Journal journal(journalFile(), journal::Journal::Access::Read);
    const auto retry = journal.run(2);
    QVERIFY(retry.has_value());
    QCOMPARE(retry->info.retryOf, std::optional<std::int64_t>(1));
    QCOMPARE(retry->rows, 2);
    QCOMPARE(retry->succeeded, 2);
    fixture.window->close();
}

void MainWindowTest::historyResumesAnInterruptedRun() {
    LoopbackServer server({kAnswerOk});
    // A run whose process died after its first row: recorded as running, held by no one.
    {
        journal::Journal journal(journalFile(), journal::Journal::Access::Write);
        journal::RunInfo info;
        info.domain = "example.com";
        info.mode = "exact";
        info.settings = settingsJson(RunSettings{});
        const std::int64_t id = journal.beginRun(info);
        const std::vector<journal::Target> targets = {{1, 2, "/a", server.url("/a")},
                                                      {2, 1, "/b", server.url("/b")}};
        journal::Outcome first;
        first.sequence = 1;
        first.address = server.url("/a");
        first.ok = true;
        first.status = 200;
        first.reason = Reason(ReasonCode::Status, {"200"});
        first.outcomeClass = OutcomeClass::Ok;
        journal.record(id, targets, std::span(&first, 1));
    }
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* dialog = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    const auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runList"))->model();
    QCOMPARE(tableRow(runs, 0).mid(4), QStringList({"2", "1", "0", "已中断"}));
    auto* retry = dialog->findChild<QPushButton*>(QStringLiteral("retryRun"));
    QVERIFY(!retry->isEnabled());  // nothing failed

    // Only the row without a result is sent, into the run itself, which then completes.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("resumeRun")), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(server.connectionsAccepted(), 1u);
    QVERIFY(receivedOn(server, 0).starts_with("GET /b HTTP/1.1\r\n"));
    QCOMPARE(fixture.rows(), 1);
    QCOMPARE(fixture.row(0), QStringList({"2", addressOf(server, "/b"), "成功"}));
    const ToolOutput listed = runTool({"--list-runs", "--json"});
    const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).object();
    QCOMPARE(run.value("succeeded").toInt(), 2);
    QCOMPARE(run.value("state").toString(), QStringLiteral("completed"));
    fixture.window->close();
}

void MainWindowTest::servicesAndQuarantine() {
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    QVERIFY(fixture.open());
    // Dead after one dead run, and nothing sent twice within ten minutes.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* settings = waitForSettingsDialog();
    QVERIFY(settings != nullptr);
    retype(settings, "quarantineAfter", QStringLiteral("1"));
    retype(settings, "cooldown", QStringLiteral("10"));
    clickDialogButton(settings, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);

    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(1)[2], QStringLiteral("失败"));

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("服务状态(&V)...")));
    auto* dialog = waitForDialog<ServicesDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("服务状态"));
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("serviceList"));
    const QString a = QString::fromStdString(server.url("/a?d=@#$@#$"));
    const QString b = QString::fromStdString(server.url("/b?d=@#$@#$"));
    QCOMPARE(headerTexts(list->model()),
             QStringList({"服务", "运行次数", "最后结果", "最后成功", "连续失效次数", "状态"}));
    QCOMPARE(list->rowCount(), 2);
    const QStringList first = tableRow(list->model(), 0);
    QCOMPARE(first[0], a);
    QCOMPARE(QStringList({first[1], first[2], first[4], first[5]}),
             QStringList({"1", "正常", "0", "正常"}));
    QVERIFY(!first[3].isEmpty());
    QCOMPARE(tableRow(list->model(), 1), QStringList({b, "1", "已失效", "", "1", "已失效"}));
    // Sorted by the state the user clicks on.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list->horizontalHeader()->sectionViewportPosition(5) + 5, 5));
    QCOMPARE(tableRow(list->model(), 0)[0], b);

    // Exported as the tool's --services --json writes them.
    fixture.exportTo = QString::fromStdString((fixture.dir / "services.json").string());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportServices")),
                      Qt::LeftButton);
    const QList<QByteArray> lines = fileBytes(fixture.exportTo).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject dead = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(dead.value("template").toString(), b);
    QCOMPARE(dead.value("state").toString(), QStringLiteral("dead"));
    QCOMPARE(dead.value("last_class").toString(), QStringLiteral("dead"));
    QCOMPARE(dead.value("dead_runs").toInt(), 1);
    dialog->close();

    // The next run sends neither: one is dead, the other cooling down.
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(fixture.rows(), 4);
    QCOMPARE(server.connectionsAccepted(), 2u);
    fixture.window->close();
}

// The 站点 page is saved with the rest, and 站点检查 reads the site it names: its page, robots.txt
// and key file, one line each.
void MainWindowTest::siteSettingsAndSiteCheck() {
    const auto answer = [](const std::string& body) {
        return ServerScript{
            ServerStep::readHead(),
            ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body),
            ServerStep::close()};
    };
    LoopbackServer site({answer("<html><meta name=\"robots\" content=\"noindex\"></html>"),
                         answer("User-agent: *\nDisallow: /\n"), answer("another-key")});
    const QString siteUrl = addressOf(site, "/");
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* dialog = waitForSettingsDialog();
    QVERIFY(dialog != nullptr);
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("settingsPages"));
    QCOMPARE(pages->tabText(1), QStringLiteral("站点"));
    pages->setCurrentIndex(1);
    retype(dialog, "siteUrl", siteUrl);
    retype(dialog, "indexNowKey", QStringLiteral("k1234567"));
    retype(dialog, "feedUrl", QStringLiteral("not a URL"));
    {
        // A feed that is no address is refused with the core's words, and nothing is saved.
        ModalBoxAnswerer answerer;
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QTRY_COMPARE(answerer.seen.size(), 1);
        QVERIFY(answerer.seen[0].text.contains(QStringLiteral("feed URL")));
    }
    QVERIFY(!savedSettings().contains(QStringLiteral("site/url")));
    retype(dialog, "feedUrl", QString());
    clickDialogButton(dialog, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(savedSettings().value("site/url").toString(), siteUrl);
    QCOMPARE(savedSettings().value("site/indexNowKey").toString(), QStringLiteral("k1234567"));

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("站点检查(&K)...")));
    SiteCheckDialog* check = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (check = fixture.window->findChild<SiteCheckDialog*>()) != nullptr; }));
    auto* report = check->findChild<QPlainTextEdit*>(QStringLiteral("siteCheckReport"));
    QTRY_VERIFY_WITH_TIMEOUT(report->toPlainText().contains(QStringLiteral("密钥文件")), 10000);
    const QStringList lines = report->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("站点 %1 应答状态 200").arg(siteUrl)),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("robots.txt 禁止所有爬虫抓取全站"));
    QCOMPARE(lines[2], QStringLiteral("页面要求不编入索引（meta robots）"));
    QCOMPARE(
        lines[3],
        QStringLiteral("密钥文件 %1k1234567.txt 的内容是“another-key”，不是密钥").arg(siteUrl));
    check->close();
    fixture.window->close();
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
