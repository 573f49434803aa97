#include "ui/main_window/journal_state_label.h"

namespace linkcaster::ui {

JournalStateLabel::JournalStateLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("journalState"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void JournalStateLabel::showReading() {
    setText(tr("Reading the journal..."));
    show();
}

void JournalStateLabel::showFailure(const QString& why) {
    setText(tr("The journal cannot be read: %1").arg(why));
    show();
}

void JournalStateLabel::showRead() {
    hide();
}

}  // namespace linkcaster::ui
