// 运行记录: the journal's runs, the tool's among them, their rows and export, and the runs it
// starts again: a retry of the failed rows and the resumption of an interrupted run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTest>

#include "journal/journal.h"
#include "run/run_journal.h"
#include "submit/run_settings.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/run_history_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

// Makes runs in three ways, with the tool, with the window and by writing the journal directly,
// then checks that the history dialog, the result list and the tool agree about them. The journal
// at journalFile() joins the parts: what one of them records, the others read back. Run numbers
// start at 1 there, so the tests can name a run by its number. A server's scripts are used up one
// per connection, so their order has to follow the requests a test expects. The last test puts a
// plain note in the journal's place and checks that it is reported and left alone.
class RunHistoryTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void historyShowsTheToolsRuns();
    void retrySendsTheFailedRows();
    void historyResumesAnInterruptedRun();
    void unreadableJournalIsSaid_data();
    void unreadableJournalIsSaid();
};

void RunHistoryTest::historyShowsTheToolsRuns() {
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    // A run the user made in a terminal.
    QCOMPARE(runTool({"--db", fixture.database().string(), "tool.example"}).code, 0);
    QVERIFY(fixture.open());

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* dialog = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QVERIFY(journalRead(dialog));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("运行记录"));
    const auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runList"))->model();
    QCOMPARE(headerTexts(runs), QStringList({"编号", "开始时间", "域名", "运行方式", "网址数",
                                             "成功", "失败", "已跳过", "状态", "重试自"}));
    QCOMPARE(runs->rowCount(), 1);
    const QStringList run = tableRow(runs, 0);
    // The number and start time are left to the checks below, since the time differs from run to
    // run. The counts read: 2 addresses, 1 succeeded (200), 1 failed (404), 0 skipped; the last
    // cell is empty because this run retries no other.
    QCOMPARE(run.mid(2),
             QStringList({"tool.example", "精确模式", "2", "1", "1", "0", "已完成", ""}));
    QCOMPARE(run[0], QStringLiteral("1"));
    QVERIFY2(QDateTime::fromString(run[1], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(),
             qPrintable(run[1]));

    // Its rows, as the result list shows rows.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("showRun")), Qt::LeftButton);
    // The assignment sits inside the retried expression, so the lookup is repeated until the
    // window exists and the pointer is kept for the lines after it.
    QDialog* rowsView = nullptr;
    QTRY_VERIFY((rowsView = dialog->findChild<QDialog*>(QStringLiteral("runRowsDialog"))) !=
                nullptr);
    const auto* rows = rowsView->findChild<QTableView*>(QStringLiteral("runRows"))->model();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(tableRow(rows, 0), QStringList({"1", addressOf(server, "/a?d=tool.example"), "成功"}));
    QCOMPARE(tableRow(rows, 1), QStringList({"2", addressOf(server, "/b?d=tool.example"), "失败"}));
    rowsView->close();

    // Exported, it is the file the tool's --export writes in the window's form, with the reason in
    // Chinese beside its code, which only the window has words for.
    fixture.exportTo = QString::fromStdString((fixture.dir / "run.csv").string());
    // The click starts the export, so the path in exportTo has to be set before it.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportRun")), Qt::LeftButton);
    // Written off the UI thread, whole or not at all.
    QTRY_VERIFY(QFile::exists(fixture.exportTo));
    const QByteArray written = fileBytes(fixture.exportTo);
    const QByteArray tool = QByteArray::fromStdString(
        runTool({"--export", "1", "--bom", "--header-language", "zh"}).out);
    QVERIFY(written.startsWith("\xEF\xBB\xBF") && tool.startsWith("\xEF\xBB\xBF"));
    // mid(3) drops the three bytes of the byte order mark, which would otherwise stick to the
    // first column's name and spoil the comparison of the headers.
    QList<QStringList> records = csvRecords(QString::fromUtf8(written.mid(3)));
    // The header and the run's two rows.
    QCOMPARE(records.size(), 3);
    // indexOf() matches whole strings, so 原因代码 is not taken for 原因. The result is -1 when the
    // column is missing, and the check for more than 0 also makes sure there is a column before it
    // to look at.
    const qsizetype chinese = records[0].indexOf(u"原因"_qs);
    QVERIFY(chinese > 0);
    QCOMPARE(records[0][chinese - 1], u"原因代码"_qs);
    QCOMPARE(records[1][chinese], u"状态码200"_qs);
    QCOMPARE(records[2][chinese], u"状态码404"_qs);
    // With the window's extra column taken out of the header and both rows, what remains must
    // equal the tool's export cell for cell.
    for (QStringList& record : records) {
        record.removeAt(chinese);
    }
    QCOMPARE(records, csvRecords(QString::fromUtf8(tool.mid(3))));
    dialog->close();
    fixture.window->close();
}

void RunHistoryTest::retrySendsTheFailedRows() {
    // Three answers for the first run and two for the retry. /b gets 404 and /c a reset, so rows 2
    // and 3 fail and /a is the one that must not be sent again.
    LoopbackServer server({kAnswerOk, kNotFound, kReset, kAnswerOk, kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates(
        {server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$"), server.url("/c?d=@#$@#$")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    // Exactly one connection per row: a failed request is not repeated within the run, which would
    // use up the answers meant for the retry.
    QCOMPARE(server.connectionsAccepted(), 3u);

    // Only the two that failed go again, as they were requested, with their numbers.
    fixture.edt1()->clear();
    // edt1 was emptied just before, so the example.com in the requests below has to come from the
    // first run and not from that field.
    QVERIFY(chooseFromListMenu(fixture.lv1(), fixture.cellCentre(0, 1),
                               QStringLiteral("重试失败项(&R)")));
    // The first run's message is still open, so the retry's makes two.
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(server.connectionsAccepted(), 5u);
    QVERIFY(receivedOn(server, 3).starts_with("GET /b?d=example.com HTTP/1.1\r\n"));
    QVERIFY(receivedOn(server, 4).starts_with("GET /c?d=example.com HTTP/1.1\r\n"));
    // The retry adds its rows below the 3 of the first run, at indexes 3 and 4, but they keep the
    // numbers 2 and 3 they had there.
    QCOMPARE(fixture.rows(), 5);
    QCOMPARE(fixture.row(3), QStringList({"2", addressOf(server, "/b?d=example.com"), "成功"}));
    QCOMPARE(fixture.row(4), QStringList({"3", addressOf(server, "/c?d=example.com"), "成功"}));

    // A run of its own in the journal, linked to the one it retried.
    journal::Journal journal(journalFile(), journal::Journal::Access::Read);
    // The first run is number 1, so the retry is number 2.
    const auto retry = journal.run(2);
    QVERIFY(retry.has_value());
    QCOMPARE(retry->info.retryOf, std::optional<std::int64_t>(1));
    QCOMPARE(retry->rows, 2);
    QCOMPARE(retry->succeeded, 2);
    // The history says so.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* dialog = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QVERIFY(journalRead(dialog));
    const auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runList"))->model();
    // The newest run comes first. The retry has 2 rows, both succeeded; the run it retried still
    // shows 3 rows with 2 failed, so a retry leaves the counts of the older run alone.
    QCOMPARE(tableRow(runs, 0).mid(4), QStringList({"2", "2", "0", "0", "已完成", "第1次运行"}));
    QCOMPARE(tableRow(runs, 1).mid(4), QStringList({"3", "1", "2", "0", "已完成", ""}));
    dialog->close();
    fixture.window->close();
}

void RunHistoryTest::historyResumesAnInterruptedRun() {
    LoopbackServer server({kAnswerOk});
    // A run whose process died after its first row: recorded as running, held by no one.
    {
        // The journal is closed at the end of this block, before the window opens, and nothing in
        // between marks the run as finished; that is what makes it read 已中断 below.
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
        // Two targets go in with a single outcome, so row 2 is known to the run but has no result.
        journal.record(id, targets, std::span(&first, 1));
    }
    WindowFixture fixture;
    // No templates at all: the address that is resumed can only come from the journal.
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* dialog = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QVERIFY(journalRead(dialog));
    const auto* runs = dialog->findChild<QTableWidget*>(QStringLiteral("runList"))->model();
    // 2 addresses, 1 succeeded, 0 failed, 0 skipped. The counts fall one short of the total, and
    // that one is the row still to be sent.
    QCOMPARE(tableRow(runs, 0).mid(4), QStringList({"2", "1", "0", "0", "已中断", ""}));
    auto* retry = dialog->findChild<QPushButton*>(QStringLiteral("retryRun"));
    QVERIFY(!retry->isEnabled());  // nothing failed

    // Only the row without a result is sent, into the run itself, which then completes.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("resumeRun")), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(server.connectionsAccepted(), 1u);
    QVERIFY(receivedOn(server, 0).starts_with("GET /b HTTP/1.1\r\n"));
    // The window lists just the row it sent, under its number in the run, 2; the row recorded
    // earlier is not shown again.
    QCOMPARE(fixture.rows(), 1);
    QCOMPARE(fixture.row(0), QStringList({"2", addressOf(server, "/b"), "成功"}));
    const ToolOutput listed = runTool({"--list-runs", "--json"});
    // The tool writes one JSON object per line, and fromJson() rejects text after the first
    // object. This therefore also fails if resuming had added a second run. The 2 successes are
    // the recorded row and the resumed one.
    const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).object();
    QCOMPARE(run.value("succeeded").toInt(), 2);
    QCOMPARE(run.value("state").toString(), QStringLiteral("completed"));
    fixture.window->close();
}

void RunHistoryTest::unreadableJournalIsSaid_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("run history") << QStringLiteral("运行记录(&H)...");
    QTest::newRow("service status") << QStringLiteral("服务状态(&V)...");
}

// Either dialog still opens on a journal it cannot read, says why in place of its list, and
// leaves the file as it was.
void RunHistoryTest::unreadableJournalIsSaid() {
    QFETCH(QString, item);
    const QByteArray note("SQLite? no, a note\n");
    std::filesystem::create_directories(journalFile().parent_path());
    {
        // The inner block closes the file, so the note is on disk before the window looks at it.
        QFile file(QString::fromStdString(journalFile().string()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(note);
    }
    WindowFixture fixture;
    fixture.writeTemplates({"http://127.0.0.1:1/?d=@#$@#$"});
    QVERIFY(fixture.open());
    // Lives through both halves of the test: no box may have appeared while the dialog was open,
    // and exactly one must after the retry.
    ModalBoxAnswerer answerer;
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), item));
    QDialog* dialog = nullptr;
    // Looked up by the base class because the two cases open different dialogs. The null check
    // comes before isVisible(), as the first tries may find nothing.
    QTRY_VERIFY((dialog = fixture.window->findChild<QDialog*>()) != nullptr && dialog->isVisible());
    QVERIFY(!journalRead(dialog));
    // Only the beginning is compared; what follows is the reason, which the test does not fix.
    QVERIFY2(journalState(dialog).startsWith(QStringLiteral("无法读取运行记录:")),
             qPrintable(journalState(dialog)));
    QCOMPARE(dialog->findChild<QTableWidget*>()->rowCount(), 0);
    QVERIFY(answerer.seen.isEmpty());
    // Byte for byte the same: opening the dialog neither replaced the note nor turned it into a
    // new journal.
    QCOMPARE(fileBytes(QString::fromStdString(journalFile().string())), note);
    dialog->close();

    // 重试失败项 says why it cannot, the journal's own words behind the details.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("重试失败项(&R)")));
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("无法打开运行记录,因此无法重试失败项."));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    // Checked again, since a retry would have to record a run of its own and so has more cause to
    // write than the dialogs.
    QCOMPARE(fileBytes(QString::fromStdString(journalFile().string())), note);
    fixture.window->close();
}

QTEST_MAIN(RunHistoryTest)
#include "run_history_test.moc"
