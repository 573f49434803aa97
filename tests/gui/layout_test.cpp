// The window's dialogs as laid out for the user, at the scale the test runs at (1x, and 2x with
// QT_SCALE_FACTOR=2): no text cut, every column of 服务状态 in view, the settings' pages turned
// from the keyboard; and the desktop told when a run completes while the window is not active.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

namespace {

// The labels of `dialog` whose text is cut: narrower or lower than the text needs, or out of the
// dialog.
QStringList cutLabels(QWidget* dialog) {
    // Tests call this once for each page they turn to, since labels on the other pages are not
    // visible and are skipped.
    QStringList cut;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        // A label's position is relative to its parent, so it is mapped to the dialog before being
        // compared with the dialog's rectangle.
        const QRect inDialog(label->mapTo(dialog, QPoint(0, 0)), label->size());
        // A wrapped label may be narrow as long as it is high enough for the lines that width
        // gives; an unwrapped one needs the full width of its text.
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width();
        if (!fits || !dialog->rect().contains(inDialog)) {
            cut << label->text();
        }
    }
    return cut;
}

}  // namespace

class LayoutTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void settingsShowEveryTextAfterAModeSwitch();
    void settingsPagesFromTheKeyboard();
    void everyServiceColumnIsInView();
    void aRunCompletedUnseenIsToldToTheDesktop();
};

void LayoutTest::settingsShowEveryTextAfterAModeSwitch() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("settingsPages"));
    // Switches the mode, back and again, because a layout that fits on opening may not fit once a
    // switch has changed what is shown.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
        mode->setFocus();
        QTest::keyClick(mode, key);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            // Lets the pending layout events run; measured at once, the labels could still have
            // their sizes from before the page was turned.
            QTest::qWait(0);
            const QStringList cut = cutLabels(dialog);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        }
        // The mode box is no label, so cutLabels does not see whether its own text fits.
        QVERIFY2(mode->width() >= mode->sizeHint().width(), qPrintable(mode->currentText()));
    }
    dialog->reject();
    fixture.window->close();
}

void LayoutTest::settingsPagesFromTheKeyboard() {
    RunSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("settingsPages"));
    auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("runMode"));
    // Tab reaches the page tabs.
    mode->setFocus();
    bool reached = false;
    // The bound ends the search when the tabs cannot be reached, since Tab goes round the dialog
    // without end.
    for (int i = 0; i < 40 && !reached; ++i) {
        // Each Tab moves the focus, so the key goes to whichever widget has it now.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == pages->tabBar();
    }
    QVERIFY(reached);
    // From the mode box, the page keys turn the pages and never its value.
    const QString chosen = mode->currentText();
    // The turns build on each other, starting from page 0. The last one goes back from page 0 and
    // expects page 1, so turning wraps round at the ends.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    } turns[] = {
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_PageUp, Qt::ControlModifier, 0},
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
    };
    for (const auto& turn : turns) {
        // The mode box is focused while the first page is shown; on the other page the keys go to
        // the widget the turn left in focus, so turning is tried from there too.
        if (pages->currentIndex() == 0) {
            mode->setFocus();
        }
        QTest::keyClick(QApplication::focusWidget(), turn.key, turn.modifiers);
        QCOMPARE(pages->currentIndex(), turn.page);
        // A combo box takes PageUp and PageDown to step through its own items, so a key that got
        // through to it would change the run mode.
        QCOMPARE(mode->currentText(), chosen);
    }
}

void LayoutTest::everyServiceColumnIsInView() {
    WindowFixture fixture;
    // The long address asks for far more width than the dialog has; a column sized to its content
    // would push the others out of view.
    fixture.writeTemplates(
        {"http://127.0.0.1:1/a-rather-long-template-path/that/goes/on/and/on/"
         "?with=a&query=string&domain=@#$@#$&and=more&until=it&is=long",
         "http://127.0.0.1:1/?d=@#$@#$"});
    QCOMPARE(runTool({"--db", fixture.database().string(), "tool.example"}).code, 0);
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("服务状态(&V)...")));
    auto* dialog = waitForDialog<ServicesDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    // Wait for the rows, since the columns' widths are to be judged with the long address in the
    // list.
    QVERIFY(journalRead(dialog));
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("serviceList"));
    QHeaderView* header = list->horizontalHeader();
    for (int column = 0; column < list->columnCount(); ++column) {
        const QString name = list->model()->headerData(column, Qt::Horizontal).toString();
        // The column's right edge must lie within the viewport: one starting at 300 and 120 wide
        // needs a viewport of at least 420, or the user has to scroll sideways.
        QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                     list->viewport()->width(),
                 qPrintable(name));
        // Being in view is not enough: a column squeezed below its hint would cut its heading.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(name));
    }
    dialog->close();
    fixture.window->close();
}

void LayoutTest::aRunCompletedUnseenIsToldToTheDesktop() {
    // Two runs of two templates, each run getting one success and one 404, which gives the counts
    // of 1 and 1 in the notice below.
    LoopbackServer server({kAnswerOk, kNotFound, kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    QVERIFY(fixture.open());
    // In front of the user: the completion message alone.
    fixture.window->activateWindow();
    // Activation is up to the window system and comes later, so it is awaited; a run submitted
    // sooner might complete with the window not yet active.
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.desktopNotices, QStringList());
    // Behind another window: the desktop is told too, with the counts.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!fixture.window->isActiveWindow());
    // The domain is still in its box from the first run, so pressing the button is enough to start
    // the second.
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    // The first completion message is still open, hence two.
    QTRY_COMPARE(completionMessages().size(), 2);
    // Compares the whole list, so a second notice for the same run would fail as well.
    QCOMPARE(fixture.desktopNotices,
             QStringList({QString::fromUtf8(kApplicationTitle) +
                          QStringLiteral("|运行完成:成功1个,失败1个,已跳过0个.")}));
    fixture.window->close();
}

// The tests show widgets and move the focus, so they need the application object this main
// creates.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
