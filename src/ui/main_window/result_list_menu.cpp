#include "ui/main_window/result_list_menu.h"

#include <QAction>

namespace linkcaster::ui {

ResultListMenu::ResultListMenu(QWidget* parent)
    : QMenu(parent),
      copy(item(tr("&Copy address"), "mnuCopy")),
      open(item(tr("&Open address"), "mnuOpen")),
      exportRows(separatedItem(tr("&Export results..."), "mnuExport")),
      clear(item(tr("C&lear list"), "mnuClear")),
      retry(item(tr("&Retry failed rows"), "mnuRetry")),
      verify(item(tr("Verif&y links"), "mnuVerify")),
      history(separatedItem(tr("Run &history..."), "mnuHistory")),
      services(item(tr("Ser&vice status..."), "mnuServices")),
      ledger(item(tr("Su&bmission record..."), "mnuLedger")),
      settings(separatedItem(tr("Run se&ttings..."), "mnuSettings")),
      siteCheck(item(tr("Site chec&k..."), "mnuSiteCheck")) {
    setObjectName(QStringLiteral("pm1"));
}

QAction* ResultListMenu::item(const QString& text, const char* name) {
    QAction* action = addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction* ResultListMenu::separatedItem(const QString& text, const char* name) {
    addSeparator();
    return item(text, name);
}

void ResultListMenu::popUpFor(QPoint globalAt, bool onRow, bool anyRows, bool runGoing,
                              bool checking) {
    copy->setEnabled(onRow);
    open->setEnabled(onRow);
    exportRows->setEnabled(anyRows);
    clear->setEnabled(anyRows);
    // Only one run at a time.
    retry->setEnabled(!runGoing);
    // One look at the list's pages at a time.
    verify->setEnabled(anyRows && !checking);
    popup(globalAt);
}

}  // namespace linkcaster::ui
