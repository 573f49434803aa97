#include "ui/main_window/journal_state_label.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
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

void JournalStateLabel::showUpgradeWait() {
    setText(
        tr("The run history is being upgraded by another run; the list is read once it is "
           "done."));
    show();
}

journal::UpgradeWait JournalStateLabel::upgradeWait() {
    return [label = QPointer<JournalStateLabel>(this)](const std::string&) {
        // Queued to the application, which outlives the label: the label itself may go meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [label] {
                if (label) {
                    label->showUpgradeWait();
                }
            },
            Qt::QueuedConnection);
    };
}

void JournalStateLabel::showFailure(const QString& why) {
    setText(tr("The journal cannot be read: %1").arg(why));
    show();
}

void JournalStateLabel::showRead() {
    hide();
}

QTableWidget* journalList(QWidget* parent, const QString& name, const QStringList& headers) {
    auto* list = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    list->setObjectName(name);
    list->setHorizontalHeaderLabels(headers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    return list;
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

void fitColumns(QTableWidget* list, int elastic) {
    QHeaderView* header = list->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    list->resizeColumnsToContents();
    int others = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        if (column != elastic) {
            others += header->sectionSize(column);
        }
    }
    // Room for the elastic column's header at least, however long its texts.
    const int elasticLeast = header->sectionSizeHint(elastic) * 2;
    header->setSectionResizeMode(elastic, QHeaderView::Stretch);
    QWidget* dialog = list->window();
    if (dialog->layout() != nullptr) {
        dialog->layout()->activate();
    }
    const int missing = others + elasticLeast - list->viewport()->width();
    if (missing > 0) {
        const QScreen* screen = dialog->screen();
        const int most = screen != nullptr ? screen->availableGeometry().width() : dialog->width();
        dialog->resize(std::min(dialog->width() + missing, most), dialog->height());
    }
}

}  // namespace linkcaster::ui
