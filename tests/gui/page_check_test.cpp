// What the window shows of the pages services made for the domain: the status cell's link state
// (its tooltip and its icon), 验证外链 on the list, 提交后自动验证, the run's funnel in 运行记录,
// the services' value in 服务状态 and the run's HTML report.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include "submit/modern/modern_engine.h"
#include "support/html_report.h"
#include "ui/main_window/browser_check.h"
#include "ui/main_window/funnel_chart.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/run_history_dialog.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;
using linkcaster::testing::ServerConnection;

namespace {

std::string page(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Services that answer every request, the submission and the look at the page alike, with their
// page about example.com; /later links to it only once `linked` is set.
class Services {
  public:
    std::atomic<bool> linked{false};
    LoopbackServer server{[this](ServerConnection& c) { serve(c); },
                          {.workers = 0, .record = false}};

    // The templates, in the run's order, and what each row's page gives.
    static inline const std::vector<const char*> kPaths = {"/follow",  "/nofollow", "/noindex",
                                                           "/mention", "/none",     "/gone"};
    std::vector<std::string> templates() const {
        std::vector<std::string> all;
        for (const char* path : kPaths) {
            all.push_back(server.url(std::string(path) + "?d=@#$@#$"));
        }
        return all;
    }

  private:
    void serve(ServerConnection& c) {
        std::string head;
        while (c.readHead(&head)) {
            const std::size_t from = head.find(' ') + 1;
            const std::string path = head.substr(from, head.find_first_of("? ", from) - from);
            if (!c.send(answer(path))) {
                return;
            }
        }
    }

    std::string answer(const std::string& path) const {
        if (path == "/robots.txt") {
            return page("User-agent: *\nAllow: /\n");
        }
        if (path == "/follow") {
            return page("<p>好站推荐 <a href='http://www.EXAMPLE.com/'>我的 网站</a></p>");
        }
        if (path == "/nofollow") {
            return page("<a href='//example.com/x' rel='nofollow'>x</a>");
        }
        if (path == "/noindex") {
            return page(
                "<head><meta name='robots' content='noindex'></head>"
                "<a href='https://example.com/'>home</a><a href='http://example.com/b'>b</a>");
        }
        if (path == "/mention") {
            return page("<p>访问 example.com</p>");
        }
        if (path == "/script") {
            return page(
                "<div id='app'></div><script>document.getElementById('app').innerHTML = "
                "\"<a href='http://example.com/'>js link</a>\";</script>");
        }
        if (path == "/none" && linked) {
            return page("<a href='http://example.com/'>now</a>");
        }
        if (path == "/none") {
            return page("<p>nothing here</p>");
        }
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }
};

QString statusTooltip(const WindowFixture& fixture, int row) {
    return fixture.lv1()
        ->model()
        ->index(row, ResultModel::kStatusColumn)
        .data(Qt::AccessibleDescriptionRole)
        .toString();
}

// The right end of a row's status cell, where its icon goes, as painted, in grey alone.
QImage iconArea(const WindowFixture& fixture, const QImage& painted, int row) {
    const QRect cell = fixture.cellRect(row, ResultModel::kStatusColumn);
    const qreal scale = painted.devicePixelRatio();
    const QRect area(QPoint(cell.right() - 15, cell.top() + 1) * scale,
                     QPoint(cell.right() - 1, cell.bottom() - 1) * scale);
    return painted.copy(area).convertToFormat(QImage::Format_Grayscale8);
}

// How many pixels of `image` are darker than the list's white ground.
int inkIn(const QImage& image) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        }
    }
    return ink;
}

// The painted length of the bar of `stage`: its colour's run along the bar's middle line.
int barLength(FunnelChart* chart, std::size_t stage) {
    const QImage image = chart->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QRect area = chart->barArea(stage);
    const QColor bar = image.pixelColor(QPoint(area.left() + 1, area.center().y()) * scale);
    int length = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        length += image.pixelColor(QPoint(x, area.center().y()) * scale) == bar ? 1 : 0;
    }
    return length;
}

// An HTTP proxy of the test's own that answers every request itself, for the services' pages too
// (whose host no resolver knows), and keeps the browser's: a browser's navigation says
// Upgrade-Insecure-Requests, which curl never does.
class PageProxy {
  public:
    LoopbackServer server{[this](ServerConnection& c) { serve(c); },
                          {.workers = 0, .record = false}};

    std::vector<std::string> browserRequests() const {
        const std::lock_guard lock(mutex_);
        return browserRequests_;
    }

  private:
    void serve(ServerConnection& c) {
        std::string head;
        while (c.readHead(&head)) {
            const std::string target = head.substr(0, head.find('\r'));
            if (head.find("Upgrade-Insecure-Requests") != std::string::npos) {
                const std::lock_guard lock(mutex_);
                browserRequests_.push_back(target);
            }
            const bool drawn = target.find("/script?") != std::string::npos;
            if (!c.send(drawn ? page("<div id='app'></div><script>document.getElementById('app')"
                                     ".innerHTML = \"<a href='http://example.com/'>js link</a>\";"
                                     "</script>")
                              : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) {
                return;
            }
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::string> browserRequests_;
};

// 服务状态's export, in each format, carries the value columns of the services of
// submittedAndVerifiedRowsShowTheirLinks, a useless service named so.
void exportedServicesCarryTheirValue(WindowFixture& fixture, QWidget* dialog) {
    fixture.exportTo = QString::fromStdString((fixture.dir / "services.json").string());
    auto* exportButton = dialog->findChild<QPushButton*>(QStringLiteral("exportServices"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    const QList<QByteArray> json = fileBytes(fixture.exportTo).trimmed().split('\n');
    QCOMPARE(json.size(), 6);
    const QJsonObject followed = QJsonDocument::fromJson(json[0]).object();
    QCOMPARE(followed.value("verified_runs").toInt(), 1);
    QCOMPARE(followed.value("last_link").toString(), QStringLiteral("followed"));
    QCOMPARE(followed.value("followed_runs").toInt(), 1);
    QCOMPARE(followed.value("followed_rate").toDouble(), 1.0);
    const QJsonObject mentioned = QJsonDocument::fromJson(json[3]).object();
    QCOMPARE(mentioned.value("state").toString(), QStringLiteral("useless"));
    QCOMPARE(mentioned.value("last_link").toString(), QStringLiteral("mention"));
    QCOMPARE(mentioned.value("followed_rate").toDouble(), 0.0);
    QVERIFY(QJsonDocument::fromJson(json[5]).object().value("followed_rate").isNull());
    fixture.exportTo = QString::fromStdString((fixture.dir / "services.csv").string());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    const QList<QStringList> csv = csvRecords(QString::fromUtf8(fileBytes(fixture.exportTo)));
    QCOMPARE(csv[0].mid(7), QStringList({"验证次数", "最新外链状态", "可跟踪次数", "可跟踪率"}));
    QCOMPARE(csv[4].mid(6), QStringList({"useless", "1", "mention", "0", "0.000"}));
    fixture.exportTo = QString::fromStdString((fixture.dir / "services.md").string());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    const QList<QByteArray> markdown = fileBytes(fixture.exportTo).split('\n');
    QVERIFY2(markdown[0].endsWith("| 验证次数 | 最新外链状态 | 可跟踪次数 | 可跟踪率 |"),
             markdown[0].constData());
    QVERIFY2(markdown[3].contains("| healthy | 1 | nofollow | 0 | 0.000 |"),
             markdown[3].constData());
}

// Chooses 验证外链 from the list's menu once it is enabled: one look at the pages at a time.
bool verifyLinks(const WindowFixture& fixture) {
    return QTest::qWaitFor([&] {
        if (chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("验证外链(&Y)"))) {
            return true;
        }
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menu->close();
        }
        return false;
    });
}

}  // namespace

class PageCheckTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void submittedAndVerifiedRowsShowTheirLinks();
    void verifyLinksChecksTheListAgain();
    void pagesDrawnByScriptsAreCheckedInABrowser();
    void theBrowserGoesThroughTheRunsProxy();
};

// With 提交后自动验证, each success row's status cell tells what its page gives the domain, in
// its tooltip and, without hovering or colour, by an icon's shape beside 成功; the run's funnel,
// the services' value and the HTML report say the same.
void PageCheckTest::submittedAndVerifiedRowsShowTheirLinks() {
    if (!modernEngineBuilt()) {
        QSKIP("this build has no modern client to look at pages with");
    }
    Services services;
    WindowFixture fixture;
    fixture.writeTemplates(services.templates());
    QVERIFY(fixture.open());
    // Ticked in the run settings, with services held useless after one verified run without a
    // link.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* settings = waitForSettingsDialog();
    QVERIFY(settings != nullptr);
    auto* verify = settings->findChild<QCheckBox*>(QStringLiteral("verifyAfterSubmit"));
    QCOMPARE(verify->text(), QStringLiteral("提交后自动验证(&V)"));
    QVERIFY(!verify->isChecked());
    QTest::mouseClick(verify, Qt::LeftButton, {}, QPoint(4, verify->height() / 2));
    retype(settings, "quarantineAfter", QStringLiteral("1"));
    clickDialogButton(settings, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.rows(), 6);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(fixture.row(row)[2], QStringLiteral("成功"));
    }
    QCOMPARE(fixture.row(5)[2], QStringLiteral("失败"));

    const QStringList expected = {
        "[正常] 状态码200\n[有外链·可跟踪] 锚文本:我的 网站",
        "[正常] 状态码200\n[有外链·不可跟踪:nofollow] 锚文本:x",
        "[正常] 状态码200\n[有外链·可跟踪] "
        "锚文本:home(共2个链接指向该域名)\n[页面禁止收录:noindex]",
        "[正常] 状态码200\n[仅提及,无链接]",
        "[正常] 状态码200\n[无外链]",
    };
    QWidget* viewport = fixture.lv1()->viewport();
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(statusTooltip(fixture, row), expected[row]);
    }
    QCOMPARE(tooltipAt(viewport, fixture.cellCentre(2, 2)), expected[2]);
    QCOMPARE(statusTooltip(fixture, 5), QStringLiteral("[已失效] 状态码404"));

    // Each state its own shape, told apart in grey; a failed row has no icon, and 成功 is
    // painted where it always is.
    fixture.lv1()->clearSelection();
    fixture.lv1()->setCurrentIndex({});
    const QImage painted = viewport->grab().toImage();
    std::vector<QImage> icons;
    for (int row = 0; row < 5; ++row) {
        icons.push_back(iconArea(fixture, painted, row));
        QVERIFY2(inkIn(icons.back()) > 6, qPrintable(QString::number(row)));
        for (int other = 0; other < row; ++other) {
            QVERIFY2(icons[static_cast<std::size_t>(other)] != icons.back(),
                     qPrintable(QStringLiteral("rows %1 and %2").arg(other).arg(row)));
        }
    }
    QCOMPARE(inkIn(iconArea(fixture, painted, 5)), 0);
    const QRect word = fixture.cellRect(0, 2).adjusted(0, 1, -17, -1);
    const qreal scale = painted.devicePixelRatio();
    QCOMPARE(painted.copy(QRect(word.topLeft() * scale, word.size() * scale)),
             painted.copy(QRect(fixture.cellRect(1, 2).adjusted(0, 1, -17, -1).topLeft() * scale,
                                word.size() * scale)));

    // The journal kept the checks: the tool shows them.
    const ToolOutput shown = runTool({"--show", "last", "--json"});
    QCOMPARE(shown.code, 0);
    const QList<QByteArray> lines = QByteArray::fromStdString(shown.out).trimmed().split('\n');
    QCOMPARE(lines.size(), 6);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(first.value("verify").toObject().value("link").toString(), QStringLiteral("followed"));

    // The funnel: 6 sent, 5 成功, 3 pages with a link, 2 followed, 1 of them indexable.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* history = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(history != nullptr);
    QVERIFY(journalRead(history));
    auto* funnel = history->findChild<FunnelChart*>(QStringLiteral("funnelChart"));
    QVERIFY(funnel != nullptr);
    QTRY_VERIFY(funnel->isVisible());
    QCOMPARE(funnel->accessibleDescription(),
             QStringLiteral("已发送:6, 成功:5, 有外链的页面:3, 可跟踪:2, 可收录:1"));
    const int whole = funnel->barArea(0).width();
    const int counts[] = {6, 5, 3, 2, 1};
    for (std::size_t stage = 0; stage < FunnelChart::kStages; ++stage) {
        QVERIFY2(std::abs(barLength(funnel, stage) - whole * counts[stage] / 6) <= 1,
                 qPrintable(QStringLiteral("stage %1: %2 of %3")
                                .arg(stage)
                                .arg(barLength(funnel, stage))
                                .arg(whole)));
    }

    // The run's report, one HTML file with nothing from elsewhere.
    fixture.exportTo = QString::fromStdString((fixture.dir / "报告.html").string());
    QTest::mouseClick(history->findChild<QPushButton*>(QStringLiteral("exportRun")),
                      Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(fixture.exportTo));
    const QByteArray report = fileBytes(fixture.exportTo);
    QVERIFY(report.startsWith("<!DOCTYPE html>"));
    QVERIFY(report.contains("<svg"));
    QVERIFY(!report.contains("<script") && !report.contains("src="));
    history->close();

    // 服务状态: the value columns once a run was verified.
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("服务状态(&V)...")));
    auto* services_ = waitForDialog<ServicesDialog>(fixture.window.get());
    QVERIFY(services_ != nullptr);
    QVERIFY(journalRead(services_));
    const auto* list = services_->findChild<QTableWidget*>(QStringLiteral("serviceList"))->model();
    QCOMPARE(headerTexts(list),
             QStringList({"服务", "运行次数", "上次结果", "上次成功", "连续失效次数", "状态",
                          "验证次数", "最新外链状态", "可跟踪率"}));
    QCOMPARE(tableRow(list, 0).mid(5), QStringList({"正常", "1", "可跟踪", "100%(1/1)"}));
    QCOMPARE(tableRow(list, 1).mid(5), QStringList({"正常", "1", "nofollow", "0%(0/1)"}));
    QCOMPARE(tableRow(list, 3).mid(5), QStringList({"无用", "1", "仅提及", "0%(0/1)"}));
    QCOMPARE(tableRow(list, 4).mid(5), QStringList({"无用", "1", "无外链", "0%(0/1)"}));
    QCOMPARE(tableRow(list, 5).mid(5), QStringList({"已失效", "0", "", ""}));

    exportedServicesCarryTheirValue(fixture, services_);
    if (QTest::currentTestFailed()) {
        return;
    }
    services_->close();
    fixture.window->close();
}

// Without 提交后自动验证 a run's rows are as they always were; 验证外链 then looks at the list's
// pages, again after a service has added its link, and the journal keeps each look.
void PageCheckTest::verifyLinksChecksTheListAgain() {
    if (!modernEngineBuilt()) {
        QSKIP("this build has no modern client to look at pages with");
    }
    Services services;
    WindowFixture fixture;
    fixture.writeTemplates(services.templates());
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(statusTooltip(fixture, 4), QStringLiteral("[正常] 状态码200"));
    QVERIFY(fixture.lv1()->model()->index(4, 2).data(ResultModel::kLinkStateRole).isNull());

    QVERIFY(verifyLinks(fixture));
    QTRY_COMPARE(statusTooltip(fixture, 4), QStringLiteral("[正常] 状态码200\n[无外链]"));
    QTRY_COMPARE(statusTooltip(fixture, 3), QStringLiteral("[正常] 状态码200\n[仅提及,无链接]"));

    // The list's export carries what the checks found, once every row has its check.
    for (int row = 0; row < 5; ++row) {
        QTRY_VERIFY(
            !fixture.lv1()->model()->index(row, 2).data(ResultModel::kLinkStateRole).isNull());
    }
    fixture.exportTo = QString::fromStdString((fixture.dir / "结果.csv").string());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("导出结果(&E)...")));
    const QList<QStringList> records = csvRecords(QString::fromUtf8(fileBytes(fixture.exportTo)));
    QCOMPARE(records.size(), 7);
    const qsizetype link = records[0].indexOf(QStringLiteral("外链"));
    QVERIFY2(link > 0, qPrintable(records[0].join(QLatin1Char(','))));
    QCOMPARE(records[0][link + 1], QStringLiteral("锚文本"));
    QCOMPARE(records[1][link], QStringLiteral("followed"));
    QCOMPARE(records[1][link + 1], QStringLiteral("我的 网站"));
    QCOMPARE(records[5][link], QStringLiteral("none"));
    QCOMPARE(records[6][link], QString());

    // In HTML, the list is the report the tool writes of a run: read back as a browser would.
    fixture.exportTo = QString::fromStdString((fixture.dir / "结果.html").string());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("导出结果(&E)...")));
    const testing::HtmlReport report =
        testing::readHtmlReport(fileBytes(fixture.exportTo).toStdString());
    QCOMPARE(report.external, 0);
    QCOMPARE(report.stages, (std::vector<std::string>{"sent 6", "成功 5", "page with a link 3",
                                                      "followed 2", "indexable 1"}));
    QCOMPARE(report.rows.size(), std::size_t{6});
    const std::string follow = addressOf(services.server, "/follow?d=example.com").toStdString();
    QCOMPARE(report.rows[0], "1 " + follow + " 成功 ok status 200 followed 我的 网站 yes");
    QVERIFY2(report.rows[3].ends_with("/mention?d=example.com 成功 ok status 200 mention yes"),
             report.rows[3].c_str());
    QVERIFY2(report.rows[5].ends_with(" 失败 dead status 404"), report.rows[5].c_str());

    services.linked = true;
    QVERIFY(verifyLinks(fixture));
    QTRY_COMPARE(statusTooltip(fixture, 4),
                 QStringLiteral("[正常] 状态码200\n[有外链·可跟踪] 锚文本:now"));
    // The newest look is the journal's too.
    QTRY_VERIFY(runTool({"--show", "last", "--json"})
                    .out.find("\"link\":\"followed\",\"anchor\":\"now\"") != std::string::npos);
    fixture.window->close();
}

// 用浏览器核验: a page whose scripts draw its link is found to link once a browser drew it, and
// the journal keeps that.
void PageCheckTest::pagesDrawnByScriptsAreCheckedInABrowser() {
    if (!modernEngineBuilt() || !BrowserCheck::available()) {
        QSKIP("this build has no browser to look at pages with");
    }
    saveVerifyAfterSubmit(true);
    saveBrowserCheck(true);
    Services services;
    WindowFixture fixture;
    fixture.writeTemplates({services.server.url("/script?d=@#$@#$")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(statusTooltip(fixture, 0),
                              QStringLiteral("[正常] 状态码200\n[有外链·可跟踪] 锚文本:js link"),
                              30'000);
    QCOMPARE(fixture.lv1()->model()->index(0, 2).data(ResultModel::kLinkStateRole).toString(),
             QStringLiteral("followed"));
    QTRY_VERIFY(runTool({"--show", "last", "--json"}).out.find("\"anchor\":\"js link\"") !=
                std::string::npos);
    fixture.window->close();
}

// 用浏览器核验 goes through the proxy the run goes through, and through the new one once the user
// changes it between two looks at the page.
void PageCheckTest::theBrowserGoesThroughTheRunsProxy() {
    if (!modernEngineBuilt() || !BrowserCheck::available()) {
        QSKIP("this build has no browser to look at pages with");
    }
    PageProxy first;
    PageProxy second;
    RunSettings settings = loadRunSettings();
    settings.mode = EngineMode::Modern;
    settings.proxy = ProxyChoice::Given;
    settings.proxyUrl = first.server.url("");
    saveRunSettings(settings);
    saveVerifyAfterSubmit(true);
    saveBrowserCheck(true);
    WindowFixture fixture;
    fixture.writeTemplates({"http://service.test/script?d=@#$@#$"});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    const QString drawnLink = QStringLiteral("[正常] 状态码200\n[有外链·可跟踪] 锚文本:js link");
    QTRY_COMPARE_WITH_TIMEOUT(statusTooltip(fixture, 0), drawnLink, 30'000);
    const std::vector<std::string> page = {"GET http://service.test/script?d=example.com HTTP/1.1"};
    QCOMPARE(first.browserRequests(), page);
    QVERIFY(second.browserRequests().empty());

    settings.proxyUrl = second.server.url("");
    saveRunSettings(settings);
    QVERIFY(verifyLinks(fixture));
    QTRY_COMPARE_WITH_TIMEOUT(second.browserRequests(), page, 30'000);
    QTRY_COMPARE(statusTooltip(fixture, 0), drawnLink);
    QCOMPARE(first.browserRequests(), page);
    fixture.window->close();
}

QTEST_MAIN(PageCheckTest)
#include "page_check_test.moc"
