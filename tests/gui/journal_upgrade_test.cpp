// A run in the window while another program brings the journal up to date: the window says so
// in Chinese, waits, and records the run once the upgrade is done.
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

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
