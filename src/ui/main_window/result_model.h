#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "outcome/reason.h"
#include "submit/result_row.h"

namespace linkcaster::ui {

// The rows of the result list lv1. Rows are only ever appended: a batch costs one insertion
// however many rows it holds, and the store grows without moving the rows already in it (a
// vector's regrowth at 64K rows held the UI thread for 25 ms).
class ResultModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column : int { kNumberColumn, kAddressColumn, kStatusColumn, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The cells' texts; the status cell's tooltip and accessible description are the row's class
    // and reason in Chinese. A failed row's text is coloured by its class: the colour only
    // repeats what the class word says.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The first cell can be edited in place; that changes what is shown and nothing else.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void appendRows(std::vector<ResultRow> rows);
    // Empties the list; only the user's explicit action does.
    void clear();
    struct Counts {
        int succeeded = 0, failed = 0, skipped = 0;
    };
    // How the rows from `first` on went.
    Counts countsFrom(int first) const;

    // Every row in the list, whole, in its order: what an export writes.
    std::vector<ResultRow> resultRows() const;

  private:
    struct Row {
        std::int32_t sequence = 0;
        std::optional<QString> editedNumber;  // until the user edits the first cell
        QString address;
        bool success = false;
        Reason reason;  // the status cell's tooltip, in the window's words
        OutcomeClass outcome = OutcomeClass::Error;
        ResultRow whole;  // for an export: every field the run knew
    };

    std::deque<Row> rows_;
};

}  // namespace linkcaster::ui
