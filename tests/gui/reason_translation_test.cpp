// The window's words for every reason the catalogue has: a new reason shows in Chinese or this
// fails.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include "journal/page_check_record.h"
#include "outcome/reason.h"
#include "ui/main_window/link_state_text.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/translations.h"

using namespace linkcaster;
using namespace linkcaster::ui;

class ReasonTranslationTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(installTranslations(*QCoreApplication::instance()).window); }

    // Words with nothing to translate ("%1") excepted, each wording, cases included, has Chinese.
    void everyWordingIsTranslated() {
        QStringList missing;
        for (const char* words : allReasonWords()) {
            const QString english = QString::fromUtf8(words);
            const QString shown = QCoreApplication::translate("ReasonText", words);
            const bool hasWords = english.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
            if (shown.isEmpty() || (hasWords && shown == english)) {
                missing << english;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("\n"))));
    }

    // The XML-RPC fallback's note quotes the first fault only when the fallback's own fault did
    // not repeat it (then dropped): never an empty pair of brackets.
    void theFallbackNoteShowsNoEmptyBrackets() {
        // The fault in brackets, half- or full-width as the translation has them, or none.
        const QRegularExpression kept(
            QStringLiteral("weblogUpdates\\.ping[(\\x{ff08}]'busy'[)\\x{ff09}]$"));
        const QRegularExpression dropped(QStringLiteral("weblogUpdates\\.ping$"));
        for (const auto& [args, shown] : {std::pair{std::vector<std::string>{}, dropped},
                                          std::pair{std::vector<std::string>{"'busy'"}, kept}}) {
            Reason reason(ReasonCode::Status, {"200"});
            reason.notes.push_back(Reason(ReasonCode::XmlRpcFellBack, args));
            const QString text = chineseText(reason);
            QVERIFY2(!text.contains(QStringLiteral("()")) &&
                         !text.contains(QStringLiteral("\uff08\uff09")),
                     qPrintable(text));
            QVERIFY2(text.contains(shown), qPrintable(text));
        }
    }

    // What a row's tooltip shows for each code is Chinese, not the tool's English.
    void everyCodeShowsInChinese() {
        for (const ReasonCode code : allReasonCodes()) {
            if (code == ReasonCode::Other || code == ReasonCode::ModernLibraryError) {
                continue;  // text as it came, untranslated
            }
            const Reason reason(code, {"1", "2", "3", "4"});
            const QString shown = chineseText(reason);
            QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(QString::fromStdString(std::string(reasonCodeName(code))) +
                                QStringLiteral(": ") + shown));
        }
    }

    // What a check of a row's page found, as its tooltip says it: each link state, each reason
    // a page stays out of search engines, and why a page was not checked, read back in Chinese.
    void linkStatesShowInChinese_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("blockedBy");
        QTest::addColumn<QString>("reasonCode");
        QTest::addColumn<QString>("reasonText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ugc, kept out by robots.txt")
            << "ugc"
            << "robots"
            << ""
            << ""
            << "[有外链·不可跟踪:ugc] 锚文本:a\n[页面禁止收录:robots.txt]";
        QTest::newRow("sponsored, X-Robots-Tag")
            << "sponsored"
            << "header"
            << ""
            << ""
            << "[有外链·不可跟踪:sponsored] 锚文本:a\n[页面禁止收录:X-Robots-Tag]";
        QTest::newRow("another page canonical")
            << "followed"
            << "canonical"
            << ""
            << ""
            << "[有外链·可跟踪] 锚文本:a\n[页面不被收录:规范网址为http://s.test/b]";
        QTest::newRow("no longer answers") << "none"
                                           << "status"
                                           << ""
                                           << ""
                                           << "[无外链]\n[页面不被收录:已不再正常应答]";
        QTest::newRow("drawn by scripts") << "script"
                                          << ""
                                          << ""
                                          << ""
                                          << "[页面由脚本生成,源码中无链接]";
        QTest::newRow("cut, read as far as it went") << "followed"
                                                     << ""
                                                     << "page_cut"
                                                     << "cut at 4 MiB"
                                                     << "[有外链·可跟踪] 锚文本:a\n读到4 MiB处截断";
        QTest::newRow("another kind") << "unchecked"
                                      << ""
                                      << "not_checked_kind"
                                      << "not checked: a xmlrpc row has no page of its own"
                                      << "[未验证] 未验证:xmlrpc行没有自己的页面";
        QTest::newRow("the system's words kept")
            << "unchecked"
            << ""
            << "modern_connect_failed"
            << "cannot connect (refused or unreachable): Connection refused"
            << "[未验证] 无法连接(被拒绝或无法到达)(Connection refused)";
        QTest::newRow("words it cannot read back") << "unchecked"
                                                   << ""
                                                   << "no_such_code"
                                                   << "something else"
                                                   << "[未验证] something else";
    }
    void linkStatesShowInChinese() {
        QFETCH(QString, link);
        QFETCH(QString, blockedBy);
        QFETCH(QString, reasonCode);
        QFETCH(QString, reasonText);
        QFETCH(QString, shown);
        journal::PageCheckRecord check;
        check.link = link.toStdString();
        check.anchor = "a";
        check.links = 1;
        check.indexable = blockedBy.isEmpty();
        check.blockedBy = blockedBy.toStdString();
        check.canonical = blockedBy == "canonical" ? "http://s.test/b" : "";
        check.reasonCode = reasonCode.toStdString();
        check.reasonText = reasonText.toStdString();
        QCOMPARE(linkStateText(check), shown);
    }
};

QTEST_GUILESS_MAIN(ReasonTranslationTest)
#include "reason_translation_test.moc"
