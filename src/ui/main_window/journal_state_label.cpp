#include "ui/main_window/journal_state_label.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTableWidget>
#include <QVBoxLayout>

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

void layOutJournalList(QDialog* dialog, JournalStateLabel* state, QTableWidget* list,
                       QDialogButtonBox* buttons) {
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(state);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog->resize(640, 360);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

}  // namespace linkcaster::ui
