// The 站点 page of the run settings, and 站点检查 on the site it names.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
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
};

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
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行设置(&T)...")));
    RunSettingsDialog* dialog = waitForSettingsDialog();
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
