#pragma once

#include <QLabel>
#include <QStringList>

#include "journal/journal.h"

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
    // Another program brings the journal's schema up to date; the list is read once it is done.
    void showUpgradeWait();
    void showFailure(const QString& why);
    void showRead();
    // What a journal opened off the UI thread is told while it waits for another program's
    // upgrade: this label says so, on its own thread, while it lives.
    journal::UpgradeWait upgradeWait();
};

// The list of such a dialog: rows selected whole, read only, with `headers`.
QTableWidget* journalList(QWidget* parent, const QString& name, const QStringList& headers);

// Lays out a dialog of a list read from the journal: the state line, the list, the buttons, at
// a size for reading; Close closes it.
void layOutJournalList(QDialog* dialog, JournalStateLabel* state, QTableWidget* list,
                       QDialogButtonBox* buttons);

// Sizes `list`'s columns to their contents and headers, and gives column `elastic` (a long text,
// such as a template) what is left, so that every column shows in the dialog; the dialog grows,
// up to its screen, when the other columns need more than it has.
void fitColumns(QTableWidget* list, int elastic);

}  // namespace linkcaster::ui
