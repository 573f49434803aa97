// The result list after a run: what a double click opens, and its menu from the mouse and the
// keyboard, on the row under the pointer or below the rows.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTest>

#include "ui/main_window/U_Main.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

// Clicks through the window's result list and compares what lands on the clipboard and in
// browser_.opened. Most tests share one window and one server, made by whichever test first calls
// runLinksFixture() and kept until cleanupTestCase(), so a row selected in one test can still be
// selected when the next begins. The announce row needs a template of its own and therefore a
// separate window. doubleClick_data() feeds both the double click and the menu test, which holds
// the two ways of opening a row to the same four answers.
class ResultListTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void doubleClick_data();
    void doubleClick();
    void doubleClickWithoutSelection();
    void listMenu_data();
    void listMenu();
    void listMenuBelowTheRows();
    void listMenuFromTheKeyboard();
    void anAnnounceRowSaysWhyItOpensNothing();
    void cleanupTestCase();

  private:
    // One run's rows, shared by the tests.
    bool runLinksFixture();

    // Declared before links_: members are destroyed in reverse order, so even without
    // cleanupTestCase() the window would go before the server.
    std::unique_ptr<LoopbackServer> linkServer_;
    std::unique_ptr<WindowFixture> links_;
};

void ResultListTest::cleanupTestCase() {
    links_.reset();
    linkServer_.reset();
}

// Returns bool because QVERIFY and QCOMPARE leave the function with a bare return, which compiles
// only in a void one; the callers wrap the call in QVERIFY instead.
bool ResultListTest::runLinksFixture() {
    if (links_) {
        return true;
    }
    linkServer_ = std::make_unique<LoopbackServer>(std::vector<ServerScript>{kAnswerOk});
    links_ = std::make_unique<WindowFixture>();
    // The row numbers in doubleClick_data() rest on this order: 0 is answered by the server, 1
    // fails, 2 is a local file and 3 a script.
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
    // The two addresses that are not web pages must have rows too, or the tests would have nothing
    // to click on at rows 2 and 3.
    return links_->rows() == 4;
}

// An announce row's address is no page: opening it says so, and the browser is handed nothing.
void ResultListTest::anAnnounceRowSaysWhyItOpensNothing() {
    WindowFixture fixture;
    fixture.writeTemplates({"indexnow:http://127.0.0.1:1/indexnow"});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QTableView* lv1 = fixture.lv1();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, fixture.cellCentre(0, 1));
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, fixture.cellCentre(0, 1));
    QTRY_COMPARE(shownBoxesNamed("notAPage").size(), 1);
    QCOMPARE(shownBoxesNamed("notAPage").first()->text(),
             QStringLiteral("这一行是向服务通告站点(indexnow:),不是可以在浏览器中打开的网页."));
    // Closed before the menu is tried: left open, this box would satisfy the count of 1 below even
    // if the menu item did nothing.
    shownBoxesNamed("notAPage").first()->close();
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("打开网址(&O)")));
    QTRY_COMPARE(shownBoxesNamed("notAPage").size(), 1);
    QCOMPARE(browser_.opened, QList<QUrl>{});
    fixture.window->close();
}

void ResultListTest::doubleClick_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("opens");
    QTest::newRow("success row") << 0 << true;
    QTest::newRow("failure row, https in capitals") << 1 << true;
    QTest::newRow("local file") << 2 << false;
    QTest::newRow("script") << 3 << false;
}

void ResultListTest::doubleClick() {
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

void ResultListTest::doubleClickWithoutSelection() {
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
    // Row 0 is selected first, so the empty selection checked at the end is the work of the clicks
    // below the rows.
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {},
                      lv1->visualRect(lv1->model()->index(0, 1)).center());
    QVERIFY(lv1->selectionModel()->hasSelection());
    const QPoint below(100, lv1->viewport()->height() - 5);
    // Guards the test's own geometry: if the rows filled the viewport, the point would hit one of
    // them.
    QVERIFY(!lv1->indexAt(below).isValid());
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(!lv1->selectionModel()->hasSelection());
    QCOMPARE(browser_.opened, QList<QUrl>{});
}

void ResultListTest::listMenu_data() {
    doubleClick_data();
}

void ResultListTest::listMenu() {
    QFETCH(int, row);
    QFETCH(bool, opens);
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    const QPoint at = links_->cellCentre(row, 0);
    const QString address = links_->row(row)[1];

    // Emptied so that an address copied by an earlier case cannot pass for this one's.
    QApplication::clipboard()->clear();
    QVERIFY(chooseFromListMenu(lv1, at, QStringLiteral("复制网址(&C)")));
    QCOMPARE(QApplication::clipboard()->text(), address);
    // The menu chose the row under the pointer.
    QCOMPARE(lv1->selectionModel()->selectedRows().value(0).row(), row);

    // Opening it hands the desktop what a double click hands it, and refuses what it refuses.
    QTest::mouseDClick(lv1->viewport(), Qt::LeftButton, {}, links_->cellCentre(row, 1));
    // Kept aside and cleared, so that the list afterwards holds just what the menu item opened.
    const QList<QUrl> doubleClicked = browser_.opened;
    browser_.opened.clear();
    QVERIFY(chooseFromListMenu(lv1, at, QStringLiteral("打开网址(&O)")));
    QCOMPARE(browser_.opened, doubleClicked);
    // The comparison above would also pass if both ways were wrong alike, such as both opening the
    // script in row 3; this one holds them to the table.
    QCOMPARE(browser_.opened, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
}

void ResultListTest::listMenuBelowTheRows() {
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

void ResultListTest::listMenuFromTheKeyboard() {
    QVERIFY(runLinksFixture());
    QTableView* lv1 = links_->lv1();
    QTest::mouseClick(lv1->viewport(), Qt::LeftButton, {}, links_->cellCentre(1, 1));
    // The menu key, with the pointer over another row: the menu is the selected row's.
    QCursor::setPos(lv1->viewport()->mapToGlobal(links_->cellCentre(0, 1)));
    // Neither position leads to row 1: the pointer rests on row 0 and the event's own point is the
    // list's top left corner. An address from row 1 can then only come from the selection.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          lv1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(lv1, &key);
    // sendEvent() returns after the handler has run, so the menu has to be shown without blocking
    // to be found open here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    QApplication::clipboard()->clear();
    // C is the mnemonic in 复制网址(&C), so the item is chosen without the mouse as well.
    QTest::keyClick(menu, Qt::Key_C);
    QTRY_COMPARE(QApplication::clipboard()->text(), links_->row(1)[1]);
    QCOMPARE(lv1->selectionModel()->selectedRows().value(0).row(), 1);
}

QTEST_MAIN(ResultListTest)
#include "result_list_test.moc"
