#include "ui/main_window/reason_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace linkcaster::ui {

namespace {

// Has to equal the context literal in the markers below: translate looks a text up under its
// context, and one it cannot find there comes back as the English source. The markers repeat the
// literal because lupdate reads source text and does not follow a constant.
constexpr char kContext[] = "ReasonText";

bool isCatalogued(ReasonCode code) {
    return code != ReasonCode::Other &&
           std::ranges::find(allReasonCodes(), code) != allReasonCodes().end();
}

// The reason's own words, without its notes: the translation of the catalogue's English words.
QString ownWords(const Reason& reason) {
    if (!isCatalogued(reason.code)) {
        // Text that came without a code stays as it came.
        return QString::fromStdString(englishText(Reason(reason.code, reason.args, reason.detail)));
    }
    const QString words = QCoreApplication::translate(kContext, reasonWords(reason));
    // The window shows times in local time, as the user's clock reads.
    std::vector<std::string> args;
    for (const std::string& arg : reason.args) {
        args.push_back(localTimeText(arg).toStdString());
    }
    const QString text = QString::fromStdString(withReasonArgs(words.toStdString(), args));
    if (reason.detail.empty()) {
        return text;
    }
    return QCoreApplication::translate("ReasonText", "%1 (%2)",
                                       "the reason's words, then the system's own words about it")
        .arg(text, QString::fromStdString(reason.detail));
}

// The window's words for each class; lupdate reads them from here.
const char* classSource(OutcomeClass outcome) {
    // There is no default label, so a compiler with switch warnings on can point out an
    // OutcomeClass value that has no word yet. The result is still the marked English source;
    // chineseClassWord translates it.
    switch (outcome) {
        case OutcomeClass::Ok:
            return QT_TRANSLATE_NOOP("OutcomeText", "ok");
        case OutcomeClass::Pending:
            return QT_TRANSLATE_NOOP("OutcomeText", "pending");
        case OutcomeClass::Rejected:
            return QT_TRANSLATE_NOOP("OutcomeText", "rejected");
        case OutcomeClass::Throttled:
            return QT_TRANSLATE_NOOP("OutcomeText", "throttled");
        case OutcomeClass::Dead:
            return QT_TRANSLATE_NOOP("OutcomeText", "dead");
        case OutcomeClass::Timeout:
            return QT_TRANSLATE_NOOP("OutcomeText", "timeout");
        case OutcomeClass::Error:
            return QT_TRANSLATE_NOOP("OutcomeText", "error");
        case OutcomeClass::Skipped:
            return QT_TRANSLATE_NOOP("OutcomeText", "skipped");
    }
    // Reached when the value matches none of the labels, as a number cast to the enum might; the
    // row is then shown as an error.
    return QT_TRANSLATE_NOOP("OutcomeText", "error");
}

}  // namespace

QString localTimeText(const std::string& isoUtc) {
    static const QRegularExpression utcTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z$"));
    const QString text = QString::fromStdString(isoUtc);
    if (!utcTime.match(text).hasMatch()) {
        return text;
    }
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : text;
}

// The language comes from the translators installed in the application: with none that knows the
// word, translate returns the English source, such as "dead". The context has to be the one in
// classSource's markers.
QString chineseClassWord(OutcomeClass outcome) {
    return QCoreApplication::translate("OutcomeText", classSource(outcome));
}

// For OutcomeClass::Dead and a ConnectFailed reason with the arg "example.org" the untranslated
// result is "[dead] cannot connect to example.org". The pattern itself is translatable, so a
// language can use other brackets or another order.
QString classedText(OutcomeClass outcome, const Reason& reason) {
    return QCoreApplication::translate("OutcomeText", "[%1] %2", "a row's class, then its reason")
        .arg(chineseClassWord(outcome), chineseText(reason));
}

// A Status reason with the arg "200" and an AfterRedirects note with the arg "2" gives "status
// 200, after 2 redirect(s)". Without notes the result is that of ownWords unchanged.
QString chineseText(const Reason& reason) {
    QString text = ownWords(reason);
    for (const Reason& note : reason.notes) {
        // The recursive call lets a note carry notes of its own, which follow it directly with the
        // same separator: a reason A with the notes B and D, where B has the note C, reads "A, B,
        // C, D". The separator is translated because languages differ in their list comma.
        text += QCoreApplication::translate("ReasonText", ", ", "between a reason and its notes") +
                chineseText(note);
    }
    return text;
}

}  // namespace linkcaster::ui
