// A run in the window while another program brings the journal up to date: the window says so
// in Chinese, waits, and records the run once the upgrade is done.
#include <filesystem>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

#include "journal/sqlite.h"
#include "journal/upgrade_marker.h"
#include "support/old_journal.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace window_test;

namespace {

QList<QMessageBox*> runWarnings() {
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("runWarning") && window->isVisible()) {
            boxes.append(qobject_cast<QMessageBox*>(window));
        }
    }
    return boxes;
}

// The user's journal, as an older Linkcaster left it: one run, of an older schema.
std::filesystem::path oldJournal() {
    const std::filesystem::path journal = journalFile();
    std::filesystem::create_directories(journal.parent_path());
    testing::writeFirstSchemaJournal(journal, 10);
    return journal;
}

}  // namespace

class JournalUpgradeTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void aRunWaitsForAnotherProgramsUpgradeAndSaysSo();
    void aDialogWaitsForAnotherProgramsUpgradeAndSaysSo_data();
    void aDialogWaitsForAnotherProgramsUpgradeAndSaysSo();
    void closingTheWindowEndsTheWait();
};

void JournalUpgradeTest::aRunWaitsForAnotherProgramsUpgradeAndSaysSo() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    const std::filesystem::path journal = oldJournal();
    // This test is the other program: it holds the upgrade's marker until it lets go.
    auto upgrading =
        std::make_unique<journal::UpgradeMarker>(journal, journal::UpgradeMarker::Wait{});

    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(runWarnings().size(), 1);
    QMessageBox* warning = runWarnings().first();
    QCOMPARE(warning->text(), QStringLiteral("另一个运行正在升级运行记录;这次运行等它完成."));
    QCOMPARE(warning->icon(), QMessageBox::Warning);
    QCOMPARE(warning->windowModality(), Qt::NonModal);
    QCOMPARE(completionMessages().size(), 0);
    QCOMPARE(fixture.rows(), 0);

    upgrading.reset();
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(0), QStringList({"1", addressOf(server, "/?d=example.com"), "成功"}));
    const ToolOutput listed = runTool({"--list-runs"});
    QCOMPARE(listed.code, 0);
    QVERIFY2(
        QString::fromStdString(listed.out).split('\n')[1].contains("\texample.com\texact\t1\t1"),
        listed.out.c_str());
    QCOMPARE(runWarnings().size(), 1);
    QCOMPARE(journalWarnings().size(), 0);
    fixture.window->close();
}

void JournalUpgradeTest::aDialogWaitsForAnotherProgramsUpgradeAndSaysSo_data() {
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("rows");  // once read
    QTest::newRow("services") << QStringLiteral("服务状态(&V)...") << QStringLiteral("serviceList")
                              << 1;
    QTest::newRow("history") << QStringLiteral("运行记录(&H)...") << QStringLiteral("runList") << 1;
    QTest::newRow("ledger") << QStringLiteral("提交记录(&B)...") << QStringLiteral("ledgerList")
                            << 0;
}

// A dialog that lists what the journal holds, opened while another program upgrades it: the line
// above its list says why it waits, as a screen reader reads it; closed, it waits no more; opened
// again, its list comes once the upgrade is done.
void JournalUpgradeTest::aDialogWaitsForAnotherProgramsUpgradeAndSaysSo() {
    QFETCH(QString, menuItem);
    QFETCH(QString, list);
    QFETCH(int, rows);
    WindowFixture fixture;
    fixture.writeTemplates({"http://127.0.0.1:9/?d=@#$@#$"});
    QVERIFY(fixture.open());
    const std::filesystem::path journal = oldJournal();
    auto upgrading =
        std::make_unique<journal::UpgradeMarker>(journal, journal::UpgradeMarker::Wait{});

    for (const bool closedWhileWaiting : {true, false}) {
        QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), menuItem));
        QPointer<QTableWidget> shown;
        QVERIFY(QTest::qWaitFor([&] {
            shown = fixture.window->findChild<QTableWidget*>(list);
            return shown != nullptr && shown->isVisible();
        }));
        QWidget* dialog = shown->window();
        auto* state = dialog->findChild<QLabel*>(QStringLiteral("journalState"));
        QVERIFY(state != nullptr);
        const auto spoken = [state] {
            QAccessibleInterface* said = QAccessible::queryAccessibleInterface(state);
            return said != nullptr && state->isVisible() ? said->text(QAccessible::Name)
                                                         : QString();
        };
        QTRY_COMPARE(spoken(), QStringLiteral("另一个运行正在升级运行记录;等它完成后再读取."));
        QCOMPARE(shown->rowCount(), 0);
        if (closedWhileWaiting) {
            dialog->close();
            QTRY_VERIFY(shown.isNull());
            QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
            continue;
        }
        upgrading.reset();
        QTRY_VERIFY(!state->isVisible());
        QCOMPARE(shown->rowCount(), rows);
        dialog->close();
    }
    fixture.window->close();
}

// The window closes while its run waits for the upgrade: the wait ends with it, and the journal is
// left to the program upgrading it.
void JournalUpgradeTest::closingTheWindowEndsTheWait() {
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    const std::filesystem::path journal = oldJournal();
    const journal::UpgradeMarker upgrading(journal, {});

    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(runWarnings().size(), 1);
    fixture.window->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    fixture.window.reset();  // waits for its run to end, which the marker held here would not
    QCoreApplication::processEvents();
    QCOMPARE(completionMessages().size(), 0);
    QCOMPARE(server.connectionsAccepted(), std::size_t{0});
    sqlite::Connection raw(journal, sqlite::OpenMode::ReadOnly);
    QCOMPARE(raw.queryInteger("SELECT count(*) FROM runs"), 1);
    QVERIFY(raw.queryInteger("PRAGMA user_version") < journal::kSchemaVersion);  // not upgraded
}

QTEST_MAIN(JournalUpgradeTest)
#include "journal_upgrade_test.moc"
