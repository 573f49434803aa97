// The window's parts that need no window: texts and addresses, placement, the result model, and
// how a run's reports travel to the UI thread.
#include <stop_token>
#include <thread>
#include <utility>

#include <QSignalSpy>
#include <QTest>

#include "ui/main_window/application_error.h"
#include "ui/main_window/outbound_links.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/translations.h"
#include "ui/main_window/window_placement.h"
#include "ui/main_window/window_run_host.h"

using namespace linkcaster;
using namespace linkcaster::ui;

// Reason travels through a QTest data column and comes back through QFETCH, both of which store
// values as QVariant, so it must be declared as a metatype before reasonText_data and reasonText
// use it.
Q_DECLARE_METATYPE(linkcaster::Reason)

class WindowPartsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this slot before the others, and if a check in it fails none of the tests run.
    void initTestCase();
    // A slot with the suffix _data fills the table for the slot of the same name without it, which
    // then runs once per row. The two names must stay in step.
    void fullStop_data();
    void fullStop();
    void webAddress_data();
    void webAddress();
    void makerAddresses();
    void reasonText_data();
    void reasonText();
    void placement_data();
    void placement();
    void resultModel();
    void reportsArriveInOrderAndInBoundedBatches();
    void nothingArrivesAfterStop();
};

void WindowPartsTest::initTestCase() {
    // The application object already exists here because the main function generated at the end of
    // the file creates it before running the tests.
    QVERIFY(installTranslations(*QCoreApplication::instance()).window);
}

// Pairs of input and expected text. Trailing blanks, line ends and full stops go first, then one
// full stop is added unless the remainder ends in a quote, bracket, exclamation mark or comma. So
// "failed (3).\r\n" shrinks to "failed (3)" and stays that way, while "a/b/" gains a stop. Text
// with nothing left stays empty, and inner lines are untouched.
void WindowPartsTest::fullStop_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QList<std::pair<const char*, const char*>> rows = {
        {"", ""},
        {"Disk full", "Disk full."},
        {"Disk full.", "Disk full."},
        {"Disk full. \r\n", "Disk full."},
        {"Disk full...\t", "Disk full."},
        {"Could not find file 'a'.", "Could not find file 'a'"},
        {"name 'a'", "name 'a'"},
        {"failed (3).\r\n", "failed (3)"},
        {"stop!.", "stop!"},
        {"a, b,", "a, b,"},
        {"a/b/", "a/b/."},
        {"error 5", "error 5."},
        {"line one.\nline two\n", "line one.\nline two."},
        {" . \n", ""},
        {"打不开", "打不开."},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows are named by their index, so a failure reported for row 4 is the fifth pair. The
        // cast makes the argument match %lld whatever type qsizetype is on the platform.
        QTest::addRow("%lld", static_cast<long long>(i))
            << QString::fromUtf8(rows[i].first) << QString::fromUtf8(rows[i].second);
    }
}

void WindowPartsTest::fullStop() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(text), shown);
}

// Only http and https count, in upper or lower case, and the scheme must stand at the very start:
// a leading blank is not trimmed away. The httpx row fails an implementation that compares no more
// than the first four letters.
void WindowPartsTest::webAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://a.example/x?d=b.example" << true;
    QTest::newRow("https in capitals") << "HTTPS://A.EXAMPLE/" << true;
    QTest::newRow("mixed case") << "hTtP://a.example" << true;
    QTest::newRow("chinese path") << "http://a.example/查询?q=域名" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no scheme") << "a.example/x" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("windows path") << "C:\\Windows\\notepad.exe" << false;
    QTest::newRow("share") << "\\\\host\\share\\run.exe" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://a.example/" << false;
    QTest::newRow("blank before scheme") << " http://a.example" << false;
    QTest::newRow("scheme only lookalike") << "httpx://a.example" << false;
}

void WindowPartsTest::webAddress() {
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(isWebAddress(address), web);
}

// Each address is built from the host alone, with the scheme and the fixed path or query added by
// the method.
void WindowPartsTest::makerAddresses() {
    const MakerSite site{.host = QStringLiteral("www.example.com")};
    QCOMPARE(site.siteAddress(), QStringLiteral("http://www.example.com"));
    QCOMPARE(site.updateCheckAddress(), QStringLiteral("http://www.example.com?seo"));
    QCOMPARE(site.helpAddress(), QStringLiteral("http://www.example.com/article/58.html"));
    QCOMPARE(site.embeddedPageAddress(), QStringLiteral("http://www.example.com/Varsk/seo10.html"));
}

void WindowPartsTest::reasonText_data() {
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, Reason reason, const char* shown) {
        QTest::newRow(name) << reason << QString::fromUtf8(shown);
    };
    row("refused connection", {ReasonCode::ConnectFailed, {"127.0.0.1:9"}, "Connection refused"},
        "无法连接到127.0.0.1:9(Connection refused)");
    row("connection without the system's words", {ReasonCode::ConnectFailed, {"a.example:80"}, ""},
        "无法连接到a.example:80");
    // The system's words are never read as places for arguments.
    row("detail with percent signs", {ReasonCode::ConnectFailed, {"%2:1"}, "50% %1 %2"},
        "无法连接到%2:1(50% %1 %2)");
    row("https in the exact mode", {ReasonCode::HttpsNeedsModern, {}, ""},
        "https需要现代模式:精确模式不支持安全连接");
    row("404", {ReasonCode::Status, {"404"}, ""}, "状态码404");
    row("200", {ReasonCode::Status, {"200"}, ""}, "状态码200");
    row("stopped", {ReasonCode::Stopped, {}, ""}, "已停止");
    row("a redirect the exact mode does not follow",
        {ReasonCode::ExactRedirectNotFollowed, {"302", "http://127.0.0.1/new"}, ""},
        "网址跳转到http://127.0.0.1/new(状态码302),精确模式不跟随跳转,可改用现代模式");
    // 均 only where there are many.
    row("one URL sent recently", {ReasonCode::IndexNowAllRecent, {"1", "10"}, ""},
        "未发送:该网址在10分钟内已提交给IndexNow");
    row("three URLs sent recently", {ReasonCode::IndexNowAllRecent, {"3", "10"}, ""},
        "未发送:3个网址均在10分钟内已提交给IndexNow");
    // Times in the user's local time (the test runs with TZ=Asia/Shanghai).
    row("quarantined for one run", {ReasonCode::Quarantined, {"1", "2024-05-01T08:30:00.250Z"}, ""},
        "未发送:上一次运行(开始于2024-05-01 16:30:00)中已失效");
    row("held", {ReasonCode::HostHeld, {"2024-05-01T23:59:59Z", "429"}, ""},
        "未发送:该主机要求等待至2024-05-02 07:59:59(状态码429)");
    // Text that came without a code stays as it came.
    row("other", {ReasonCode::Other, {"connection reset"}, "by peer"}, "connection reset: by peer");
    row("nothing", {ReasonCode::Other, {}, ""}, "");
    // A code the window has no words for yet: the tool's English.
    row("unknown code", {static_cast<ReasonCode>(999), {"odd"}, "detail"}, "odd: detail");
}

void WindowPartsTest::reasonText() {
    QFETCH(Reason, reason);
    QFETCH(QString, shown);
    QCOMPARE(chineseText(reason), shown);
}

// The window is 455 by 516 in every row. Each coordinate is half the leftover space, truncated and
// not below zero, plus the primary screen's origin. For 1000 by 701 the leftovers are 545 and 185,
// giving 272 and 92.
void WindowPartsTest::placement_data() {
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QPoint>("primaryOrigin");
    QTest::addColumn<QPoint>("topLeft");
    const QPoint origin(0, 0);
    QTest::newRow("one screen") << QSize(1024, 768) << origin << QPoint(284, 126);
    QTest::newRow("odd leftover truncated") << QSize(1000, 701) << origin << QPoint(272, 92);
    QTest::newRow("screen smaller than window") << QSize(400, 300) << origin << QPoint(0, 0);
    // The axes are limited separately: the width is one pixel short and gives 0, while the height
    // still centres at (900 - 516) / 2 = 192.
    QTest::newRow("narrower only") << QSize(454, 900) << origin << QPoint(0, 192);
    QTest::newRow("two screens side by side") << QSize(3840, 1080) << origin << QPoint(1692, 282);
    // The size is that of the whole desktop, so x is (3840 - 455) / 2 = 1692, shifted by the
    // origin's 1920 to 3612.
    QTest::newRow("primary on the right")
        << QSize(3840, 1080) << QPoint(1920, 0) << QPoint(3612, 282);
}

void WindowPartsTest::placement() {
    QFETCH(QSize, desktop);
    QFETCH(QPoint, primaryOrigin);
    QFETCH(QPoint, topLeft);
    QCOMPARE(centredTopLeft(desktop, QSize(455, 516), primaryOrigin), topLeft);
}

void WindowPartsTest::resultModel() {
    ResultModel model;
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("序号"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("网址"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("状态"));

    // The spy must exist before the first append, as it records only signals emitted after it is
    // attached. Arguments 1 and 2 of rowsInserted are the first and last new row.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendRows({{1, "http://a.example/", true}, {2, "http://查询.example/", false}});
    // A second batch whose number starts again at 1: the rows are added after the existing two, at
    // index 2, and the first column shows the row's own number, not its position.
    model.appendRows({{1, "", true}});
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 1);
    QCOMPARE(inserted[1][1].toInt(), 2);

    const auto cell = [&](int row, int column) {
        return model.index(row, column).data().toString();
    };
    QCOMPARE(cell(0, 0), QStringLiteral("1"));
    QCOMPARE(cell(0, 2), QStringLiteral("成功"));
    QCOMPARE(cell(1, 1), QStringLiteral("http://查询.example/"));
    QCOMPARE(cell(1, 2), QStringLiteral("失败"));
    QCOMPARE(cell(2, 0), QStringLiteral("1"));
    QCOMPARE(cell(2, 1), QString());

    // Only the first cell is editable, and editing it changes what is shown, even to nothing.
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("mine"), Qt::EditRole));
    QCOMPARE(cell(0, 0), QStringLiteral("mine"));
    // An empty edit must stay empty and not fall back to the row's number, 2.
    QVERIFY(model.setData(model.index(1, 0), QString(), Qt::EditRole));
    QCOMPARE(cell(1, 0), QString());
    // A refused edit has to return false and also leave the cell as it was.
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(cell(0, 1), QStringLiteral("http://a.example/"));
}

// The view a test run reports to: it checks, as the reports come, that what shows is always what
// the reports so far, taken one by one, would have left.
struct RecordingView {
    int rows = 0;
    int progress = 0;
    std::size_t largestBatch = 0;
    int deliveries = 0;
    bool finished = false;
    // Starts true and is only ever combined with further conditions, so one violation keeps it
    // false. A failed QVERIFY inside a callback would merely return from that callback, so the
    // test checks this flag at the end instead.
    bool inOrder = true;

    // The callbacks capture this, so the recording must outlive every delivery and must not be
    // moved or copied in place of the original while a view of it is in use.
    RunView view() {
        return {
            .appendRows =
                [this](std::vector<ResultRow> batch) {
                    ++deliveries;
                    largestBatch = std::max(largestBatch, batch.size());
                    for (const ResultRow& row : batch) {
                        // Numbers must run 1, 2, 3 without a gap, across batches as well as within
                        // them, so a lost, repeated or swapped row shows up here. A row after the
                        // finish fails too.
                        inOrder = inOrder && !finished && row.sequence == rows + 1;
                        rows = row.sequence;
                    }
                },
            .setProgress =
                [this](const std::string& text) {
                    // The text must be a plain number, as the test below sends it, since std::stoi
                    // throws on anything else.
                    const int number = std::stoi(text);
                    // The progress of the last row, or of the one before when the batch ended
                    // between a row and its progress text.
                    inOrder = inOrder && !finished && number >= progress &&
                              (number == rows || number == rows - 1);
                    progress = number;
                },
            .finish =
                [this](const RunResult& result) {
                    // The test finishes with a default RunResult, so this also holds its default
                    // end to RunEnd::Completed.
                    inOrder = inOrder && !finished && result.end == RunEnd::Completed;
                    finished = true;
                },
        };
    }
};

void WindowPartsTest::reportsArriveInOrderAndInBoundedBatches() {
    // Enough rows that batches within the limit need at least four deliveries, with a remainder so
    // that the count is not simply three full batches.
    constexpr int kRows = static_cast<int>(3 * kMaxReportsPerDelivery) + 7;
    DomainMirror domain;
    domain.set(QStringLiteral("例子.example"));
    RecordingView recording;
    QObject context;
    std::string domainSeen;
    // The worker is declared after everything it refers to. If a check below returns early, the
    // jthread is destroyed first, which requests a stop and joins before those objects go away.
    std::jthread worker([&](std::stop_token stop) {
        // The host is built and used on the worker thread, while context belongs to the test's
        // thread, where the recording's unlocked fields are read.
        WindowRunHost host(domain, &context, recording.view(), stop);
        domainSeen = host.domain();
        for (int i = 1; i <= kRows; ++i) {
            host.appendRow({i, "http://a.example/", true});
            host.setProgress(std::to_string(i));
        }
        host.finish({});
    });
    // Runs the event loop while waiting, which lets queued deliveries through. Joining first would
    // block this thread without processing them.
    QTRY_VERIFY(recording.finished);
    // The join also makes it sound to read domainSeen, which the worker wrote without a lock.
    worker.join();
    QCOMPARE(domainSeen, std::string("例子.example"));
    QVERIFY(recording.inOrder);
    QCOMPARE(recording.rows, kRows);
    QCOMPARE(recording.progress, kRows);
    QVERIFY(recording.largestBatch <= kMaxReportsPerDelivery);
    QVERIFY(recording.deliveries > 1);
}

// Everything happens on one thread and no event loop runs in between, so the reports are certain
// to be still undelivered when the stop is requested.
void WindowPartsTest::nothingArrivesAfterStop() {
    DomainMirror domain;
    RecordingView recording;
    QObject context;
    std::stop_source stop;
    WindowRunHost host(domain, &context, recording.view(), stop.get_token());
    host.appendRow({1, "http://a.example/", true});
    host.setProgress("1");
    // Reports already queued when the window closes are dropped with the rest.
    stop.request_stop();
    host.finish({});
    // Flushes whatever was posted, so the checks below show that reports were dropped and not just
    // still waiting.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recording.deliveries, 0);
    QCOMPARE(recording.progress, 0);
    QVERIFY(!recording.finished);
}

// Creates a QCoreApplication and no windows, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
