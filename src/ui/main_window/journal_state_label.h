#pragma once

#include <QLabel>

class QDialog;
class QDialogButtonBox;
class QTableWidget;

namespace linkcaster::ui {

// The line above a list read from the journal: that it is being read, or why it cannot be;
// hidden once the list is in.
class JournalStateLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit JournalStateLabel(QWidget* parent);

    void showReading();
    void showFailure(const QString& why);
    void showRead();
};

// Lays out a dialog of a list read from the journal: the state line, the list, the buttons, at
// a size for reading; Close closes it.
void layOutJournalList(QDialog* dialog, JournalStateLabel* state, QTableWidget* list,
                       QDialogButtonBox* buttons);

}  // namespace linkcaster::ui
