#pragma once

#include <QLabel>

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

}  // namespace linkcaster::ui
