/*
 * Puts a page check record into words: linkStateText builds the lines of a tooltip, linkStateWord
 * a short name for the same states. The tooltip starts from stateText, then takes the check's
 * reason from reasonText and the cause that keeps the page out of search from blockedText. The
 * record holds a reason as a code and the English text printed for it, so reasonText has readBack
 * recover the arguments from that text before chineseText can word it anew.
 */
#include "ui/main_window/link_state_text.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QRegularExpression>

#include "outcome/reason.h"
#include "ui/main_window/reason_text.h"

namespace linkcaster::ui {

namespace {

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For these states the name is itself the rel value, which is why stateText and linkStateWord show
// it untranslated.
bool isRestricted(const std::string& link) {
    return link == "ugc" || link == "sponsored" || link == "nofollow";
}

// The bracketed state; a restricted link names the rel that restricts it, as pages spell it.
QString stateText(const std::string& link) {
    if (link == "followed") {
        return QCoreApplication::translate("LinkStateText", "[link, followed]");
    }
    if (isRestricted(link)) {
        return QCoreApplication::translate("LinkStateText", "[link, not followed: %1]")
            .arg(utf8(link));
    }
    if (link == "mention") {
        return QCoreApplication::translate("LinkStateText", "[mentioned, no link]");
    }
    if (link == "script") {
        return QCoreApplication::translate("LinkStateText",
                                           "[drawn by scripts, no link in its HTML]");
    }
    if (link == "none") {
        return QCoreApplication::translate("LinkStateText", "[no link]");
    }
    return QCoreApplication::translate("LinkStateText", "[not checked]");
}

// The reason a check printed, read back from its code and English words (the record keeps no
// arguments): its words with each %N as a capture, then the system's own words after ": ".
std::optional<Reason> readBack(ReasonCode code, const std::string& text) {
    const QString words = QString::fromUtf8(reasonWords(Reason(code)));
    static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
    // The words become a pattern for the whole text. As an example, "%2 of %1 failed" gives,
    // escapes aside, "^(.*?) of (.*?) failed(?:: (.*))?$" and an order of 2, 1. The text "3 of 8
    // failed: timed out" then yields the arguments "8", "3" and the system's words "timed out".
    QString pattern = QStringLiteral("^");
    std::vector<int> order;
    qsizetype from = 0;
    for (const auto& match : placeholder.globalMatch(words)) {
        // The fixed words are escaped so that a bracket or full stop in them stands for itself.
        // The captures are lazy so that an argument at the very end leaves a ": ..." tail to the
        // last group.
        pattern += QRegularExpression::escape(words.mid(from, match.capturedStart() - from)) +
                   QStringLiteral("(.*?)");
        order.push_back(match.captured(1).toInt());
        from = match.capturedEnd();
    }
    pattern += QRegularExpression::escape(words.mid(from)) + QStringLiteral("(?:: (.*))?$");
    // The dot has to match line breaks too, or an argument or system message of several lines
    // would not be read back.
    const auto found =
        QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!found.hasMatch()) {
        return std::nullopt;
    }
    // Sized by the highest placeholder number, not by how many there are: words with %1 and %3
    // need three arguments, the second left empty. Without placeholders there is no largest
    // element to dereference, hence the test.
    std::vector<std::string> args(order.empty() ? 0 : *std::ranges::max_element(order));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Captures count in the order of the text from 1, as 0 is the whole match, while %N
        // belongs at index N - 1.
        args[static_cast<std::size_t>(order[i] - 1)] =
            found.captured(static_cast<int>(i) + 1).toStdString();
    }
    // The group after the arguments is the optional tail; it comes out empty when the text had
    // none.
    return Reason(code, std::move(args),
                  found.captured(static_cast<int>(order.size()) + 1).toStdString());
}

// The check's reason in Chinese, or the English text the check printed where it cannot be read
// back.
QString reasonText(const journal::PageCheckRecord& check) {
    if (const auto code = reasonCodeFromName(check.reasonCode)) {
        if (const auto reason = readBack(*code, check.reasonText)) {
            return chineseText(*reason);
        }
    }
    return utf8(check.reasonText);
}

// The first three causes share one sentence and pass their technical name in as its argument,
// which keeps the name out of the translation. A cause not listed here gives an empty text, and
// linkStateText then adds no line for it.
QString blockedText(const journal::PageCheckRecord& check) {
    if (check.blockedBy == "meta") {
        return QCoreApplication::translate("LinkStateText", "[page kept out of search: %1]")
            .arg(QStringLiteral("noindex"));
    }
    if (check.blockedBy == "header") {
        return QCoreApplication::translate("LinkStateText", "[page kept out of search: %1]")
            .arg(QStringLiteral("X-Robots-Tag"));
    }
    if (check.blockedBy == "robots") {
        return QCoreApplication::translate("LinkStateText", "[page kept out of search: %1]")
            .arg(QStringLiteral("robots.txt"));
    }
    if (check.blockedBy == "canonical") {
        return QCoreApplication::translate("LinkStateText",
                                           "[page not indexed: its canonical address is %1]")
            .arg(utf8(check.canonical));
    }
    if (check.blockedBy == "status") {
        return QCoreApplication::translate("LinkStateText",
                                           "[page not indexed: it no longer answers]");
    }
    return {};
}

}  // namespace

QString linkStateText(const journal::PageCheckRecord& check) {
    QString line = stateText(check.link);
    // Anchor and count belong to states with a link; the count is shown from two links up.
    if (check.link == "followed" || isRestricted(check.link)) {
        if (!check.anchor.empty()) {
            line +=
                QLatin1Char(' ') + QCoreApplication::translate("LinkStateText", "anchor text: %1")
                                       .arg(utf8(check.anchor));
        }
        if (check.links > 1) {
            line += QCoreApplication::translate("LinkStateText", "(%1 links to the domain)")
                        .arg(check.links);
        }
    }
    QStringList lines{line};
    if (!check.reasonCode.empty() || !check.reasonText.empty()) {
        // For an unchecked page the reason explains the first line and so joins it; for the other
        // states it gets a line of its own.
        if (check.link == "unchecked") {
            lines.first() += QLatin1Char(' ') + reasonText(check);
        } else {
            lines << reasonText(check);
        }
    }
    // An unchecked page gets no word on indexing, whatever its flag holds.
    if (check.link != "unchecked" && !check.indexable) {
        if (const QString blocked = blockedText(check); !blocked.isEmpty()) {
            lines << blocked;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Falls back to "not checked" for an unknown state, as stateText does; a new state has to be added
// to both, or one of them will call its pages unchecked.
QString linkStateWord(const std::string& link) {
    if (link == "followed") {
        return QCoreApplication::translate("LinkStateText", "followed");
    }
    if (isRestricted(link)) {
        return utf8(link);
    }
    if (link == "mention") {
        return QCoreApplication::translate("LinkStateText", "mention");
    }
    if (link == "script") {
        return QCoreApplication::translate("LinkStateText", "scripts");
    }
    if (link == "none") {
        return QCoreApplication::translate("LinkStateText", "no link");
    }
    return QCoreApplication::translate("LinkStateText", "not checked");
}

}  // namespace linkcaster::ui
