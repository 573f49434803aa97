#include "ui/main_window/list_control.h"

#include <array>
#include <utility>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include "ui/main_window/link_state_icon.h"
#include "ui/main_window/result_model.h"

namespace linkcaster::ui {

namespace {

// 序号, 网址, 状态.
constexpr std::array kColumnWidths{50, 300, 50};
static_assert(kColumnWidths.size() == ResultModel::kColumnCount,
              "every column of the result list has its width here");

void setColumnWidths(QHeaderView* header, int columns) {
    for (int column = 0; column < columns; ++column) {
        // A column the table has no width for still shows, at the header's own default.
        const auto at = static_cast<std::size_t>(column);
        header->resizeSection(
            column, at < kColumnWidths.size() ? kColumnWidths[at] : header->defaultSectionSize());
    }
}

void setUp(QTableView* list, ResultModel* model) {
    list->setModel(model);
    list->setItemDelegateForColumn(ResultModel::kStatusColumn, new StatusCellDelegate(list));
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Fixed row heights keep a list of a hundred thousand rows as cheap as a short one.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    QHeaderView* header = list->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    setColumnWidths(header, model->columnCount());
    // The selection shows only while the list has the focus.
    QPalette palette = list->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    list->setPalette(palette);
}

}  // namespace

ListControl::ListControl(QTableView* list, ResultModel* model, Handlers handlers)
    : QObject(list), list_(list), viewport_(list->viewport()), handlers_(std::move(handlers)) {
    setUp(list, model);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { handlers_.popUp(list_->indexAt(at), at); });
}

bool ListControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu is about the selected row, wherever the pointer is.
        const QModelIndexList selected = list_->selectionModel()->selectedRows();
        const QModelIndex cell = selected.isEmpty() ? QModelIndex() : selected.first();
        const QPoint at =
            cell.isValid() ? list_->visualRect(cell).center() : list_->viewport()->rect().center();
        handlers_.popUp(cell, at);
        return true;
    }
    if (watched == viewport_) {
        // Cast only once the type is known: the viewport sees every kind of event.
        if (event->type() == QEvent::MouseButtonPress &&
            !list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
            // As in a list control, a click below the rows leaves none selected.
            list_->clearSelection();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            handlers_.doubleClick();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace linkcaster::ui
