#pragma once

#include <functional>

#include <QObject>

class QModelIndex;
class QPoint;
class QTableView;

namespace linkcaster::ui {

class ResultModel;

// Makes lv1 behave as the list control it stands for: a grid, whole rows selected one at a time,
// the first cell edited in place, fixed row heights, each column at its width, the selection
// shown only while the list has the focus; a click below the rows leaves none selected, and the
// menu is about the row it is opened on, or from the keyboard about the selected row.
class ListControl final : public QObject {
  public:
    struct Handlers {
        // The menu of the row `cell` (none when invalid), to pop up at `at` in the viewport.
        std::function<void(const QModelIndex& cell, const QPoint& at)> popUp;
        std::function<void()> doubleClick;
    };

    // Sets `list` up to show `model`; lives as long as `list`.
    ListControl(QTableView* list, ResultModel* model, Handlers handlers);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTableView* const list_;
    // Kept apart from list_: the viewport's events still come while the list is being destroyed,
    // when no member of the list may be called any more.
    QObject* const viewport_;
    const Handlers handlers_;
};

}  // namespace linkcaster::ui
