// The window's words for every reason the catalogue has: a new reason shows in Chinese or this
// fails.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include "outcome/reason.h"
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
};

QTEST_GUILESS_MAIN(ReasonTranslationTest)
#include "reason_translation_test.moc"
