#pragma once

#include <QMenu>

class QAction;

namespace linkcaster::ui {

// lv1's menu (pm1): the row's address to copy or open, the list to export or clear, the last
// run's failed rows to retry, the list's pages to verify, the journal's dialogs, the run settings
// and the site check.
class ResultListMenu final : public QMenu {
    Q_OBJECT

  public:
    explicit ResultListMenu(QWidget* parent);

    // Pops the menu up at `globalAt`, each item enabled when it has something to act on: the
    // row's items on a row, the list's while it has rows, a retry while no run is going.
    void popUpFor(QPoint globalAt, bool onRow, bool anyRows, bool runGoing, bool checking = false);

    QAction* const copy;
    QAction* const open;  // as a double click
    QAction* const exportRows;
    QAction* const clear;
    QAction* const retry;
    QAction* const verify;  // 验证外链: the list's success rows' pages checked
    QAction* const history;
    QAction* const services;
    QAction* const ledger;  // 提交记录
    QAction* const settings;
    QAction* const siteCheck;  // looks at the user's own site, sends nothing to services

  private:
    QAction* item(const QString& text, const char* name);
    QAction* separatedItem(const QString& text, const char* name);
};

}  // namespace linkcaster::ui
