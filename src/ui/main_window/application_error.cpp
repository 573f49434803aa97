#include "ui/main_window/application_error.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

namespace linkcaster::ui {

QString withFullStop(QString text) {
    const auto trailing = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\n') || c == QLatin1Char('.');
    };
    qsizetype end = text.size();
    // Testing end first lets a text of only blanks and stops shrink to empty without reading index
    // -1.
    while (end > 0 && trailing(text[end - 1])) {
        --end;
    }
    text.truncate(end);
    // "Disk full. " was cut to "Disk full" and gains one stop; "failed (5)" stays, as ')' is 0x29
    // and '.' 0x2E.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        text += QLatin1Char('.');
    }
    return text;
}

QString unknownErrorText() {
    return QCoreApplication::translate("ApplicationError", "Unknown error");
}

void showApplicationError(QWidget* owner, const QString& text) {
    showApplicationError(owner, text, QString());
}

void showApplicationError(QWidget* owner, const QString& text, const QString& detail) {
    // A window that is not up yet cannot own the box; the box is then the application's.
    QWidget* parent = owner != nullptr && owner->isVisible() ? owner : nullptr;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), withFullStop(text),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("applicationErrorBox"));
    if (!detail.isEmpty()) {
        box.setDetailedText(detail);
    }
    box.exec();
}

}  // namespace linkcaster::ui
