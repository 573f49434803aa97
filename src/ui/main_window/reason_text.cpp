#include "ui/main_window/reason_text.h"

#include <QCoreApplication>

namespace linkcaster::ui {

namespace {

// The translation context of the reasons' words.
class ReasonText {
    Q_DECLARE_TR_FUNCTIONS(ReasonText)

  public:
    static QString arg(const Reason& reason, std::size_t i) {
        return i < reason.args.size() ? QString::fromStdString(reason.args[i]) : QString();
    }

    static QString withDetail(const QString& words, const Reason& reason) {
        if (reason.detail.empty()) {
            return words;
        }
        return tr("%1 (%2)", "the reason's words, then the system's own words about it")
            .arg(words, QString::fromStdString(reason.detail));
    }
};

}  // namespace

QString chineseText(const Reason& reason) {
    switch (reason.code) {
        case ReasonCode::Status:
            return ReasonText::tr("status %1", "the response's status code")
                .arg(ReasonText::arg(reason, 0));
        case ReasonCode::Stopped:
            return ReasonText::tr("stopped");
        case ReasonCode::HttpsNeedsModern:
            return ReasonText::tr(
                "https needs the modern mode: the exact mode has no secure "
                "transport");
        case ReasonCode::ConnectFailed:
            return ReasonText::withDetail(
                ReasonText::tr("cannot connect to %1", "host:port").arg(ReasonText::arg(reason, 0)),
                reason);
        default:
            // Other, which carries text as it came, and codes without words here yet.
            return QString::fromStdString(englishText(reason));
    }
}

}  // namespace linkcaster::ui
