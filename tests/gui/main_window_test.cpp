// The main window, offscreen: its controls, their texts and looks, its size and place, its keys and
// the maker's pages it opens.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>
#include <QWebEngineView>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/window_placement.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

namespace {

// Checks the main window from its control geometry down to its painted pixels, then its focus,
// keys, size, place and links. Tests build a WindowFixture, give it templates and perhaps a maker
// host, and only then call build() or open(), since the window takes its texts from them. Where a
// property could hold while the screen is wrong, the controls are grabbed as images and compared.
// Runs and pages go to loopback servers, whose connection counts also prove that refused input
// sent nothing. textOf() gives an empty string for widgets other than labels, buttons, line edits
// and group boxes.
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

// The first and last column in which the two images differ; {-1, -1} when they do not.
std::pair<int, int> differingColumns(const QImage& a, const QImage& b) {
    // The first column is set once and the last is overwritten at each hit: differences in columns
    // 3, 5 and 9 give {3, 3}, {3, 5} and then {3, 9}.
    std::pair<int, int> columns{-1, -1};
    // The bounds come from the first image alone, so both images must have the same size.
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns = {columns.first < 0 ? x : columns.first, x};
                // One differing pixel is enough for a column; the rest of its rows need no look.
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
    // Kept because the control is emptied below and must get its text back.
    const QString text = control->text();
    const QString painted = QString(text).remove(QLatin1Char('&'));
    const QFontMetrics metrics(control->font());
    // The extra 40 by 10 pixels are margins of 20 at the left and right and 5 above and below, so
    // letters that reach past their advance width are not clipped.
    QImage free(metrics.horizontalAdvance(painted) + 40, metrics.height() + 10,
                QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before it is copied and painted on.
    free.fill(Qt::white);
    // The copy shares its pixels until one of the two is painted on; the painter then detaches the
    // other image, and this one stays white.
    QImage blank = free;
    {
        QPainter painter(&free);
        painter.setFont(control->font());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 5 + metrics.ascent()), painted);
    }
    const auto [freeFirst, freeLast] = differingColumns(free, blank);
    // grab() renders the widget into a pixmap, so this also works for a window that was built but
    // not shown.
    const QImage shown = control->grab().toImage();
    // With the text gone, the frame and background are painted as before, so the two grabs differ
    // only where the text was.
    control->setText(QString());
    const QImage empty = control->grab().toImage();
    // Put back so that checks made after the measurement see the control's own text.
    control->setText(text);
    const auto [shownFirst, shownLast] = differingColumns(shown, empty);
    // Both widths are last minus first: ink in columns 21 to 84 gives 63. When nothing was
    // painted, -1 minus -1 gives 0, which is why callers also ask for a width above zero.
    return {freeLast - freeFirst, shownLast - shownFirst};
}

}  // namespace

// The slots keep no state between them beyond what the base class holds, such as browser_, which
// lists the addresses the window asked to open. Tests that need focus, window state or a run call
// open(); those that only read properties or grab controls mostly make do with build().
class MainWindowTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void controls_data();
    void controls();
    void appearance();
    void textsAreNotCutOff_data();
    void textsAreNotCutOff();
    void progressIsNotCutOff();
    void domainBoxTakesAnyLength();
    void resultList();
    void everyColumnIsDrawn();
    void statusBar();
    void startsReadyForInput();
    void sizeNeverChanges();
    void placedAtTheCentreOfTheDesktop();
    void keys();
    void refusesADomainThatIsNoHostName();
    void makerLinks();
};

// Rows for the controls() test below; the name serves both as the row's label in the test report
// and as the object name searched for.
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
    // The bands meet without gaps: 0 + 89 = 89, 89 + 263 = 352, 352 + 111 = 463, and 463 + 19 =
    // 482, the height that sizeNeverChanges() expects. Changing one height moves the bands below
    // it.
    row("lv1", "QTableView", {0, 89, 447, 263}, "");
    row("wb1", "QWebEngineView", {0, 352, 447, 111}, "");
    row("stat1", "QStatusBar", {0, 463, 447, 19}, "");
    // geometry() is relative to the parent. The group box starts at 0, 0, so its coordinates and
    // the window's are the same.
    row("lbl1", "QLabel", {9, 23, 65, 13}, "输入域名:");
    // The box ends at 74 + 185 = 259 and Button1 starts 8 pixels on, at 267; Button1 ends at 346
    // and Button2 starts at 354, again 8 on.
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
    // The name of the exact class is compared, so a subclass with its own Q_OBJECT would not
    // match.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), geometry);
    // The list, the browser pane and the status bar have no text here: textOf() returns an empty
    // string for them, as their rows expect.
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
    // Where the font is not installed, the window must use the system's general font, so the
    // expected face depends on the machine.
    const QString face = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                             ? QStringLiteral("MS Sans Serif")
                             : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QCOMPARE(window.font().family(), face);

    for (const char* name : {"Button1", "Button2"}) {
        const auto* button = fixture.find<QPushButton>(name);
        // Both properties must be off, as an auto-default button can also answer Enter; the Enter
        // check in keys() relies on this.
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
            // Blue must lead both other channels by more than 60. Pure blue counts, and so does a
            // half-blended edge such as 150, 150, 255; a paler edge such as 200, 200, 255 counts
            // neither as blue nor as dark.
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) {
                ++blue;
            } else if (c.red() < 128 && std::abs(c.red() - c.blue()) < 30) {
                ++other;  // dark grey: text in any other colour
            }
        }
    }
    // At least 20 pixels are asked for, so a label that painted no text, or hardly any, does not
    // pass.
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
    // Set before build(), because the two labels checked below take the host into their texts.
    fixture.makerHost = makerHost;
    fixture.writeTemplates({});
    // Built, not shown: the browser pane never goes to this host.
    fixture.build();
    QCOMPARE(fixture.find<QLabel>("lbl2")->text(), QStringLiteral("例如:") + makerHost);
    QCOMPARE(fixture.find<QLabel>("stat1Panel2")->text(), QStringLiteral("http://") + makerHost);
    // Covers the labels in the group box and the status bar as well as both buttons; the third
    // panel is empty until a run and has its own test.
    for (const char* name : {"lbl1", "lbl2", "lbl3", "lbl4", "lblMode", "stat1Panel1",
                             "stat1Panel2", "Button1", "Button2"}) {
        auto* widget = fixture.find<QWidget>(name);
        auto* button = qobject_cast<QPushButton*>(widget);
        // The names in the list are buttons or labels, so where the button cast fails the label
        // cast must succeed. A name of another kind of widget would pass a null pointer on.
        const auto [free, shown] = button != nullptr
                                       ? paintedTextWidths(button)
                                       : paintedTextWidths(qobject_cast<QLabel*>(widget));
        // One pixel of difference is allowed, since the two paintings may place the letters at
        // slightly different positions.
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
    // The long host must fit into the fixed width, not be made to fit by a wider panel;
    // statusBar() expects the same 125 pixels.
    QCOMPARE(fixture.find<QLabel>("stat1Panel2")->width(), 125);
}

void MainWindowTest::progressIsNotCutOff() {
    // Ten thousand services on a closed loopback port: each refuses at once.
    const std::uint16_t closedPort = testing::refusedPort();
    WindowFixture fixture;
    const std::string address = "http://127.0.0.1:" + std::to_string(closedPort) + "/?d=@#$@#$";
    // The number of templates, not their addresses, matters here: it makes both numbers in the
    // progress text five digits long.
    fixture.writeTemplates(std::vector<std::string>(10'000, address));
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    // The text is measured only once the completion message has come, when both numbers have
    // reached 10000. The long limit allows for ten thousand connection attempts.
    QTRY_COMPARE_WITH_TIMEOUT(completionMessages().size(), 1, 60'000);
    auto* panel = fixture.find<QLabel>("stat1Panel3");
    QCOMPARE(panel->text(), QStringLiteral("共条10000记录，当前第10000条"));
    // Measured while the window is open, with the text the run itself left there.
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
    // The marker @#$@#$ in a template is replaced by the domain, as the request line checked at
    // the end shows.
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    // Longer than a line edit's usual limit of 32,767 characters, pasted as a user would.
    const QString domain = QString(40'000, QLatin1Char('a')) + QStringLiteral(".example");
    QApplication::clipboard()->setText(domain);
    fixture.edt1()->setFocus();
    QTest::keyClick(fixture.edt1(), Qt::Key_V, Qt::ControlModifier);
    // The size is compared before the submission, so a cut made by the box is told apart from one
    // made later on. The expected size is 40,000 + 8 = 40,008.
    QCOMPARE(fixture.edt1()->text().size(), domain.size());
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 1);
    // The match runs through to the protocol version, so the domain must have arrived whole and
    // with nothing added.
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
    // A click on a selected cell starts editing and a double click does not, because a double
    // click on an address opens its page.
    QVERIFY(lv1->editTriggers() & QAbstractItemView::SelectedClicked);
    QVERIFY(!(lv1->editTriggers() & QAbstractItemView::DoubleClicked));
    const QStringList headers = {"序号", "网址", "状态"};
    // Together 400 pixels, less than the list's width of 447.
    const QList<int> widths = {50, 300, 50};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(lv1->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        QCOMPARE(lv1->horizontalHeader()->sectionSize(column), widths[column]);
    }
    // Without the focus the selection looks like any other row.
    const QPalette palette = lv1->palette();
    // Checked for the Inactive colour group only; with the focus the selection keeps its own
    // highlight.
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
             palette.color(QPalette::Inactive, QPalette::Base));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
             palette.color(QPalette::Inactive, QPalette::Text));
}

// Every column the list has is painted wide enough for its header, whichever columns it has.
void MainWindowTest::everyColumnIsDrawn() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QHeaderView* header = fixture.lv1()->horizontalHeader();
    const QImage painted = header->grab().toImage();
    // The sample is the header's rightmost pixel, at half height. With columns 400 pixels wide in
    // all, it lies beyond the last one, on bare background.
    const QColor background = painted.pixelColor(header->width() - 1, header->height() / 2);
    const int columns = fixture.lv1()->model()->columnCount();
    // The header must show as many sections as the model has columns, or the loop below would miss
    // a column or ask for one that is not there.
    QCOMPARE(header->count(), columns);
    for (int column = 0; column < columns; ++column) {
        const QString text = fixture.lv1()->model()->headerData(column, Qt::Horizontal).toString();
        const int left = header->sectionViewportPosition(column);
        const int width = header->sectionSize(column);
        QVERIFY2(!header->isSectionHidden(column) &&
                     width > header->fontMetrics().horizontalAdvance(text),
                 qPrintable(QStringLiteral("%1: %2 px").arg(text).arg(width)));
        // Its header's text is painted inside it.
        bool inked = false;
        // Two pixels are left out at both ends so that the lines between sections do not count as
        // text: a column from 0 to 50 is searched from 2 to 47. The first hit ends both loops.
        for (int x = left + 2; x < left + width - 2 && x < painted.width() && !inked; ++x) {
            for (int y = 2; y < painted.height() - 2 && !inked; ++y) {
                // Ink is a pixel more than 80 lightness steps darker than the background, so soft
                // shading of the header does not count.
                inked = painted.pixelColor(x, y).lightness() < background.lightness() - 80;
            }
        }
        QVERIFY2(inked, qPrintable(text));
    }
}

void MainWindowTest::statusBar() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    const auto* stat1 = fixture.find<QStatusBar>("stat1");
    QCOMPARE(stat1->focusPolicy(), Qt::NoFocus);
    const QStringList texts = {"QuenmoorV1.1", "http://" + kTestMakerHost, ""};
    // Goes with the texts above by position: the two lists must stay in the same order.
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
    // The first two panels take 245 of the bar's 447 pixels, so this one has to share at most 202
    // with the grip and the spacing.
    QVERIFY2(third.width() >= 50, qPrintable(QString::number(third.width())));
    QVERIFY2(grip->geometry().left() - third.right() < 10,
             qPrintable(QStringLiteral("panel ends at %1, grip starts at %2")
                            .arg(third.right())
                            .arg(grip->geometry().left())));
}

void MainWindowTest::startsReadyForInput() {
    LoopbackServer site({kAnswerOk});
    WindowFixture fixture;
    // The port is part of the host, which sends the browser pane's first page to the loopback
    // server instead of the maker's site.
    fixture.makerHost = QStringLiteral("127.0.0.1:%1").arg(site.port());
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    // Qt reports a focus widget only for an active window, so the focus checks must wait for the
    // activation.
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
    // The key goes to whichever widget has the focus at that moment, so one wrong step stops the
    // walk where it happens.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The web view may hand the focus to a child widget of its own, so either the view or
    // something inside it is accepted.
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
    // Equal minimum and maximum sizes are what fix the window at 447 by 482.
    QCOMPARE(window.minimumSize(), QSize(447, 482));
    QCOMPARE(window.maximumSize(), QSize(447, 482));

    // resize() is held to the minimum and maximum, so the request has no effect.
    window.resize(600, 700);
    QCOMPARE(window.size(), QSize(447, 482));
    // Maximizing can be asked for without the button, so the window has to undo it itself; the
    // check waits, since the state may change only after events have run.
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
    // The expected point comes from centredTopLeft() itself, so this checks what it is given and
    // not its arithmetic: the size of the whole virtual desktop, the size of the window with its
    // frame, and the primary screen's corner.
    const QPoint expected =
        centredTopLeft(primary->virtualSize(), fixture.window->frameGeometry().size(),
                       primary->geometry().topLeft());
    QCOMPARE(fixture.window->frameGeometry().topLeft(), expected);
    // Placed once: a window moved by the user stays where it was put.
    fixture.window->move(3, 4);
    // Minimizing and restoring shows the window a second time, and the placement must not run
    // again then.
    fixture.window->showMinimized();
    fixture.window->showNormal();
    // move() sets the position of the frame, so the frame's corner is compared and not that of the
    // client area.
    QCOMPARE(fixture.window->frameGeometry().topLeft(), QPoint(3, 4));
}

void MainWindowTest::keys() {
    // The server has an answer ready, so a run started by mistake would reach it and show in the
    // connection count at the end.
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));

    // Alt+S with an empty box: the prompt, and no run.
    {
        // Made before the key is pressed, as a modal box waits until it is answered. The block
        // ends its life before the remaining keys are tried.
        ModalBoxAnswerer answerer;
        QTest::keyClick(fixture.edt1(), Qt::Key_S, Qt::AltModifier);
        // The mnemonic presses its button a moment after the key, so the box has to be waited for.
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("请输入要提交的域名."));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
        // Qt's own Chinese words its OK button.
        QCOMPARE(answerer.seen[0].buttons, QStringList{QStringLiteral("确定")});
    }
    // The button is still enabled, so the prompt started no run.
    QVERIFY(fixture.button1()->isEnabled());
    // The offscreen platform does not hand the activation back when the prompt goes.
    fixture.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));

    // Enter in the box starts nothing, as no button is the default one.
    QTest::keyClicks(fixture.edt1(), QStringLiteral("example.com"));
    QTest::keyClick(fixture.edt1(), Qt::Key_Return);
    // The main Enter key and the one on the keypad have different key codes, so both are tried.
    QTest::keyClick(fixture.edt1(), Qt::Key_Enter);
    QVERIFY(fixture.button1()->isEnabled());

    // Alt+H opens the help page (a mnemonic presses its button a moment later).
    QTest::keyClick(fixture.edt1(), Qt::Key_H, Qt::AltModifier);
    // The list is compared whole, so the keys tried before this one must have opened nothing.
    QTRY_COMPARE(browser_.opened,
                 QList<QUrl>{QUrl("http://" + kTestMakerHost + "/article/58.html")});

    // Looked at after the last key, so these two checks cover the whole sequence.
    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(server.connectionsAccepted(), std::size_t{0});
}

void MainWindowTest::refusesADomainThatIsNoHostName() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({"xmlrpc:@#$@#$", server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    // The first case is a complete address, refused for its scheme before its slashes are looked
    // at; the second has no scheme and is refused for its slash. In the third the blank is named
    // by its code point.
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
        // A new answerer for each case, so that seen[0] is the box of this case and not of an
        // earlier one.
        ModalBoxAnswerer answerer;
        fixture.edt1()->setText(c.domain);
        fixture.button1()->click();
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
        QCOMPARE(answerer.seen[0].text, c.said);
        QVERIFY(fixture.button1()->isEnabled());
    }
    // The refusal comes before a row is added or a connection made, for either template.
    QCOMPARE(fixture.rows(), 0);
    QCOMPARE(server.connectionsAccepted(), std::size_t{0});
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
    // The point lies outside the label, above and to the left of its corner, so press and release
    // do not make a click.
    QTest::mouseRelease(lbl3, Qt::LeftButton, {}, QPoint(-5, -5));
    // Compared whole and in order: the link's page first, then the help page. A page opened by the
    // abandoned press would be a third entry and fail the test.
    QCOMPARE(browser_.opened, QList<QUrl>({QUrl("http://" + kTestMakerHost + "?seo"),
                                           QUrl("http://" + kTestMakerHost + "/article/58.html")}));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
