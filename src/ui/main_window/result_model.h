#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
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
    // The status cell's link state ("followed"..., empty while the page is not checked) and
    // whether the page may be indexed, for its icon.
    enum Role : int { kLinkStateRole = Qt::UserRole + 1, kIndexableRole };

    // Which run a row came from and for which domain, for a later look at its page.
    struct RunTag {
        std::int64_t run = 0;  // the journal's id; 0 when the run was not recorded
        std::string domain;
    };
    // A success row to look at: where it is in the list, its page and what it was run for.
    struct PageToCheck {
        int row = 0;
        std::int32_t sequence = 0;
        std::string page;  // the final address, or the address
        std::optional<std::string> templateText;
        RunTag tag;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The cells' texts; the status cell's tooltip and accessible description are the row's class
    // and reason in Chinese, and what the check of its page found once it was checked. A failed
    // row's text is coloured by its class: the colour only repeats what the class word says.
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

    // Tags the rows from `first` on with the run they came from.
    void tagRowsFrom(int first, const RunTag& tag);
    // The success rows of the list, for a look at their pages.
    std::vector<PageToCheck> pagesToCheck() const;
    // The run row `row` came from; none while its run goes.
    RunTag tagOf(int row) const;
    // The runs the list's rows came from, each once, in the list's order.
    std::vector<RunTag> runTags() const;
    // Shows what the check of row `row`'s page found.
    void setCheck(int row, journal::PageCheckRecord check);

  private:
    struct Row {
        std::int32_t sequence = 0;
        std::optional<QString> editedNumber;  // until the user edits the first cell
        QString address;
        bool success = false;
        Reason reason;  // the status cell's tooltip, in the window's words
        OutcomeClass outcome = OutcomeClass::Error;
        ResultRow whole;  // for an export: every field the run knew
        RunTag tag{};
    };

    std::deque<Row> rows_;
};

}  // namespace linkcaster::ui
