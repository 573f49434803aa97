#include "ui/main_window/result_list_view.h"

#include <array>

#include <QHeaderView>
#include <QTableView>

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

}  // namespace

void setUpResultList(QTableView* list, ResultModel* model) {
    list->setModel(model);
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

}  // namespace linkcaster::ui
