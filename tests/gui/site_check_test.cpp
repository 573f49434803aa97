// The 站点 page of the run settings, and 站点检查 on the site it names.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/settings_dialog.h"
#include "ui/main_window/site_check_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

class SiteCheckTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void siteSettingsAndSiteCheck();
    void aPageReadInPartAndANoindexForOneCrawlerAreSaidSo();
    void aRunAnnouncingASiteThatForbidsIndexingAsksFirst();
};

namespace {

ServerScript answering(const std::string& body) {
    return ServerScript{
        ServerStep::readHead(),
        ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body),
        ServerStep::close()};
}

}  // namespace

// A modern run that announces the site the user named looks at it first; when it forbids
// indexing, the user is asked with the warning icon, and 取消 sends nothing.
void SiteCheckTest::aRunAnnouncingASiteThatForbidsIndexingAsksFirst() {
    // Its page and its robots.txt in one body, whichever is asked for first.
    const std::string forbidding =
        "<html><meta name=\"robots\" content=\"noindex\"></html>\nUser-agent: *\nDisallow: /\n";
    LoopbackServer site(std::vector<ServerScript>(4, answering(forbidding)));
    LoopbackServer service({kAnswerOk});
    {
        QSettings saved = savedSettings();
        saved.setValue("run/mode", "modern");
        saved.setValue("site/url", addressOf(site, "/"));
    }
    WindowFixture fixture;
    fixture.writeTemplates({"xmlrpc:" + service.url("/rpc")});
    QVERIFY(fixture.open());
    for (const bool anyway : {false, true}) {
        fixture.submit(QStringLiteral("example.com"));
        QTRY_COMPARE_WITH_TIMEOUT(shownBoxesNamed("siteForbidsIndexing").size(), 1, 10000);
        QMessageBox* box = shownBoxesNamed("siteForbidsIndexing").first();
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(
            box->text(),
            QStringLiteral("站点禁止编入索引:robots.txt禁止所有爬虫抓取全站,页面要求不编入索引."
                           "\n仍要通告吗?"));
        QCOMPARE(buttonTexts(box->buttons()), QStringList({"仍要提交(&S)", "取消"}));
        QCOMPARE(service.connectionsAccepted(), 0u);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() ==
                (anyway ? QStringLiteral("仍要提交(&S)") : QStringLiteral("取消"))) {
                button->click();
            }
        }
        if (anyway) {
            QTRY_COMPARE(completionMessages().size(), 1);
            QCOMPARE(fixture.rows(), 1);
            QCOMPARE(service.connectionsAccepted(), 1u);
        } else {
            QTRY_VERIFY(fixture.button1()->isEnabled());
            QCOMPARE(fixture.rows(), 0);
            QCOMPARE(service.connectionsAccepted(), 0u);
            QCOMPARE(completionMessages().size(), 0);
        }
    }
    QCOMPARE(site.connectionsAccepted(), 4u);
    fixture.window->close();
}

// The 站点 page is saved with the rest, and 站点检查 reads the site it names: its page, robots.txt
// and key file, one line each.
void SiteCheckTest::siteSettingsAndSiteCheck() {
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
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("settingsPages"));
    QCOMPARE(pages->tabText(1), QStringLiteral("站点"));
    pages->setCurrentIndex(1);
    retype(dialog, "siteUrl", siteUrl);
    retype(dialog, "indexNowKey", QStringLiteral("k1234567"));
    retype(dialog, "feedUrl", QStringLiteral("not a URL"));
    {
        // A feed that is no address is refused, in Chinese, and nothing is saved.
        ModalBoxAnswerer answerer;
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QTRY_COMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Feed网址必须是http://或https://网址."));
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
    QVERIFY2(lines[0].startsWith(QStringLiteral("站点%1返回状态码200").arg(siteUrl)),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("robots.txt禁止所有爬虫抓取全站"));
    QCOMPARE(lines[2], QStringLiteral("页面要求不编入索引(meta robots)"));
    QCOMPARE(lines[3],
             QStringLiteral("密钥文件%1k1234567.txt的内容是“another-key”,不是密钥").arg(siteUrl));
    // What forbids indexing is said beside the warning icon.
    auto* warning = check->findChild<QLabel*>(QStringLiteral("siteCheckWarning"));
    QTRY_VERIFY(warning->isVisible());
    QCOMPARE(warning->text(), QStringLiteral("站点禁止编入索引:robots.txt禁止所有爬虫抓取全站,"
                                             "页面要求不编入索引,密钥文件不含IndexNow密钥."));
    auto* icon = check->findChild<QLabel*>(QStringLiteral("siteCheckWarningIcon"));
    QVERIFY(icon->isVisible());
    const QImage painted = icon->grab().toImage();
    QVERIFY(darkestIn(painted, painted.rect()).lightness() < 200);
    check->close();
    fixture.window->close();
}

// What the report says of a page cut at the most that is read, and of an X-Robots-Tag for one
// crawler only.
void SiteCheckTest::aPageReadInPartAndANoindexForOneCrawlerAreSaidSo() {
    SiteReport report;
    report.home.url = report.home.finalUrl = "http://127.0.0.1:1/";
    report.home.status = 200;
    report.robots.url = "http://127.0.0.1:1/robots.txt";
    report.robots.status = 404;
    report.home.cut = true;
    QCOMPARE(siteReportLines(report, {}).at(2),
             QStringLiteral("页面的前1 MiB中没有要求不编入索引(只读取这么多)"));
    report.home.cut = false;
    report.home.noindexOnlyFor = {"otherbot", "b"};
    const QStringList lines = siteReportLines(report, {});
    QCOMPARE(lines.at(2), QStringLiteral("页面没有要求不编入索引"));
    QCOMPARE(lines.at(3), QStringLiteral("X-Robots-Tag只要求otherbot, b不编入索引"));
}

QTEST_MAIN(SiteCheckTest)
#include "site_check_test.moc"
