// The light browser pane (the window's pane where Qt WebEngine is missing, as on Windows) against
// loopback servers: the page's text as it shows, in the charset the page names; the words of a
// failed load; a clicked link handed on as an absolute address; and a page decoded by its
// charset, table-driven.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "support/loopback_server.h"
#include "ui/main_window/light_browser.h"

using linkcaster::testing::LoopbackServer;
using linkcaster::testing::ServerStep;
using linkcaster::ui::decodePage;
using linkcaster::ui::LightBrowser;

namespace {

// Tests page decoding with a table of byte strings, and loading, link clicks and closing against a
// loopback server that plays scripted steps. The helper builds a whole HTTP answer; its length is
// counted in bytes, so it also fits a body that is not UTF-8. Tests that check a load's result
// attach their signal spies before load(), so that no signal is missed, and then let the event
// loop run until the signal comes. Servers and panes are local to their test, which keeps the
// tests independent of one another.
std::string response(const std::string& contentType, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// An upper limit in milliseconds: a wait ends as soon as its condition holds, so the full time is
// spent only on a failure.
constexpr int kWaitMs = 10'000;

}  // namespace

class LightBrowserTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs the function of the same name without _data once for each row; the column names
    // and types here must match its QFETCH lines.
    void decodesByTheCharsetNamed_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        const QString chinese = QStringLiteral("外链");
        QTest::newRow("utf-8 by header")
            << chinese.toUtf8() << QByteArray("text/html; charset=UTF-8") << chinese;
        // The charset name stands in quotes, which must not become part of the name looked up.
        QTest::newRow("gbk by header") << QByteArray("\xCD\xE2\xC1\xB4")
                                       << QByteArray("text/html; charset=\"gbk\"") << chinese;
        // With no charset in the header, the meta tag in the body decides. decodePage only
        // decodes, so the tag itself stays in the expected text.
        QTest::newRow("gb2312 by meta")
            << QByteArray("<meta charset=gb2312>\xCD\xE2\xC1\xB4") << QByteArray("text/html")
            << QStringLiteral("<meta charset=gb2312>") + chinese;
        QTest::newRow("none named: utf-8") << chinese.toUtf8() << QByteArray() << chinese;
        // A charset that cannot be found falls back to UTF-8 instead of losing the page.
        QTest::newRow("unknown charset: utf-8")
            << chinese.toUtf8() << QByteArray("text/html; charset=x-nonesuch") << chinese;
        // The byte FF cannot occur in UTF-8: it becomes U+FFFD, and the letter before it is kept.
        QTest::newRow("bad utf-8 replaced")
            << QByteArray("a\xFF") << QByteArray("text/html") << QStringLiteral("a\uFFFD");
    }

    void decodesByTheCharsetNamed() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(decodePage(body.toStdString(), contentType.toStdString()), text);
    }

    void showsThePageAndHandsOnItsLinks() {
        // Only the meta tag names the charset, as the header below says just text/html. The link
        // starts with a slash, so it resolves against the host and not against /Varsk/.
        const std::string page =
            "<html><head><meta charset=gbk></head><body><p>\xCD\xE2\xC1\xB4 ok</p>"
            "<a href='/article/58.html'>help</a></body></html>";
        LoopbackServer server(
            {{ServerStep::readHead(), ServerStep::send(response("text/html", page)),
              ServerStep::close()}});
        LightBrowser pane;
        // The size the browser pane has in the main window.
        pane.resize(447, 111);
        pane.show();
        QSignalSpy finished(&pane, &LightBrowser::loadFinished);
        QSignalSpy links(&pane, &LightBrowser::linkActivated);
        pane.load(QUrl(QString::fromStdString(server.url("/Varsk/seo10.html"))));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY2(pane.toPlainText().contains(QStringLiteral("外链 ok")),
                 qPrintable(pane.toPlainText()));
        QVERIFY(server.received(0).starts_with("GET /Varsk/seo10.html HTTP/1.1\r\n"));

        // A click on the link: the pane opens nothing itself and names the whole address.
        const QString anchor = QStringLiteral("help");
        // The cursor found selects the word and stands at its end, so its rectangle lies just
        // behind the last letter.
        QTextCursor found = pane.document()->find(anchor);
        QVERIFY(!found.isNull());
        const QRect box = pane.cursorRect(found);
        // Four pixels to the left puts the click on the link's last letter. cursorRect() counts
        // from the viewport, so the click goes there too.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, box.center() - QPoint(4, 0));
        QTRY_COMPARE(links.size(), 1);
        QCOMPARE(links.first().first().toUrl(),
                 QUrl(QString::fromStdString(server.url("/article/58.html"))));
    }

    void aFailedLoadSaysSo() {
        // The connection is made and the request read before the reset, so the load fails midway
        // and not at connecting.
        LoopbackServer server({{ServerStep::readHead(), ServerStep::reset()}});
        LightBrowser pane;
        QSignalSpy finished(&pane, &LightBrowser::loadFinished);
        const QString address = QString::fromStdString(server.url("/Varsk/seo10.html"));
        pane.load(QUrl(address));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
        QCOMPARE(finished.first().first().toBool(), false);
        const QString shown = pane.toPlainText();
        QVERIFY2(
            shown.contains(QStringLiteral("This page cannot be shown.")) && shown.contains(address),
            qPrintable(shown));
    }

    void closingDuringALoadEndsItAtOnce() {
        LoopbackServer server({{ServerStep::readHead(), ServerStep::hold()}});
        QElapsedTimer timer;
        {
            // The pane's destructor, run at the closing brace, is what gets timed; the timer is
            // declared outside to outlive it.
            LightBrowser pane;
            pane.load(QUrl(QString::fromStdString(server.url("/"))));
            // Without this wait the pane could be destroyed before its load had reached the
            // server, and nothing would be tested.
            QTRY_VERIFY_WITH_TIMEOUT(server.connectionsAccepted() == 1, kWaitMs);
            QTest::qWait(100);  // the request is out, its answer held back
            // Started last, so the waits above do not count towards the limit.
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 3'000, "the pane waited for its load to end");
    }
};

QTEST_MAIN(LightBrowserTest)
#include "light_browser_test.moc"
