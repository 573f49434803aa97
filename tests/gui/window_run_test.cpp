// A run in the window as the user starts and ends it: its rows and messages, both modes, closing
// the window while it goes, a link database that is missing, and the journal it is recorded in.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/run_settings_store.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

class WindowRunTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void wholeRun();
    void closingDuringRunStopsIt();
    void statusTooltipShowsReason();
    void modernRunFromSavedSettings();
    void closingDuringModernRunStopsIt();
    void missingDatabase();
    void runsAreJournaled();
    void unusableJournalWarnsAndRunsOn_data();
    void unusableJournalWarnsAndRunsOn();
};

void WindowRunTest::wholeRun() {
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

void WindowRunTest::closingDuringRunStopsIt() {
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

void WindowRunTest::statusTooltipShowsReason() {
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

void WindowRunTest::modernRunFromSavedSettings() {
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

void WindowRunTest::closingDuringModernRunStopsIt() {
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

void WindowRunTest::missingDatabase() {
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

void WindowRunTest::runsAreJournaled() {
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

void WindowRunTest::unusableJournalWarnsAndRunsOn_data() {
    QTest::addColumn<QByteArray>("inTheWay");  // what lies where the journal's folder goes
    QTest::addColumn<bool>("asJournal");       // in the journal's place instead
    QTest::newRow("a file where its folder goes") << QByteArray("not a folder") << false;
    QTest::newRow("a file that is no journal") << QByteArray("SQLite? no, a note\n") << true;
}

void WindowRunTest::unusableJournalWarnsAndRunsOn() {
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

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
