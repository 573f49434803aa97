#include "ui/main_window/result_model.h"

#include <algorithm>

#include <QColor>

#include "ui/main_window/link_state_text.h"
#include "ui/main_window/reason_text.h"

namespace linkcaster::ui {

namespace {
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gone or refused reads red; asked to wait or too slow, amber: worth another try later.
QVariant failureColour(OutcomeClass outcome) {
    switch (outcome) {
        case OutcomeClass::Dead:
        case OutcomeClass::Rejected:
            return QColor(0xB0, 0x1C, 0x1C);
        case OutcomeClass::Timeout:
        case OutcomeClass::Throttled:
            return QColor(0x9A, 0x5B, 0x00);
        case OutcomeClass::Skipped:
            return QColor(0x70, 0x70, 0x70);
        default:
            // An invalid QVariant leaves the text in the view's own colour.
            return {};
    }
}
}  // namespace

int ResultModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a flat table have no rows beneath them.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        if (index.column() != kStatusColumn) {
            return {};
        }
        const QString classed = classedText(row.outcome, row.reason);
        if (!row.whole.check) {
            return classed;
        }
        return classed + QLatin1Char('\n') + linkStateText(*row.whole.check);
    }
    if (role == kLinkStateRole || role == kIndexableRole) {
        if (index.column() != kStatusColumn || !row.whole.check) {
            return {};
        }
        return role == kLinkStateRole ? QVariant(fromUtf8(row.whole.check->link))
                                      : QVariant(row.whole.check->indexable);
    }
    if (role == Qt::ForegroundRole) {
        return row.success ? QVariant() : failureColour(row.outcome);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    switch (index.column()) {
        case kNumberColumn:
            return row.editedNumber ? *row.editedNumber : QString::number(row.sequence);
        case kAddressColumn:
            return row.address;
        default:
            // A row not sent is no failure; only options the user chose skip one.
            if (row.outcome == OutcomeClass::Skipped) {
                return chineseClassWord(OutcomeClass::Skipped);
            }
            return fromUtf8(row.success ? kSuccessWord : kFailureWord);
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case kNumberColumn:
            return QStringLiteral("序号");
        case kAddressColumn:
            return QStringLiteral("网址");
        case kStatusColumn:
            return QStringLiteral("状态");
        default:
            return {};
    }
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == kNumberColumn) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool ResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != kNumberColumn ||
        !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return false;
    }
    // Any text is taken as it is, even an empty one; `sequence` and `whole` keep the run's number.
    rows_[static_cast<std::size_t>(index.row())].editedNumber = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void ResultModel::appendRows(std::vector<ResultRow> rows) {
    // With no rows the last index below would come before the first, which beginInsertRows does
    // not allow.
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    // The last index is inclusive: two rows added to a list of three are announced as 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (ResultRow& row : rows) {
        // Copied because both the cell and `whole` need the reason. The row itself is moved last;
        // a braced list is evaluated left to right, so the fields before it are read while still
        // intact.
        Reason reason = row.reason;
        rows_.push_back({row.sequence, std::nullopt, fromUtf8(row.address), row.success,
                         std::move(reason), row.outcome, std::move(row)});
    }
    endInsertRows();
}

void ResultModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

ResultModel::Counts ResultModel::countsFrom(int first) const {
    Counts counts;
    for (auto row = rows_.begin() + std::clamp(first, 0, rowCount()); row != rows_.end(); ++row) {
        ++(row->success                            ? counts.succeeded
           : row->outcome == OutcomeClass::Skipped ? counts.skipped
                                                   : counts.failed);
    }
    return counts;
}

std::vector<ResultRow> ResultModel::resultRows() const {
    std::vector<ResultRow> rows;
    rows.reserve(rows_.size());
    for (const Row& row : rows_) {
        rows.push_back(row.whole);
    }
    return rows;
}

void ResultModel::tagRowsFrom(int first, const RunTag& tag) {
    for (auto row = rows_.begin() + std::clamp(first, 0, rowCount()); row != rows_.end(); ++row) {
        row->tag = tag;
    }
}

std::vector<ResultModel::PageToCheck> ResultModel::pagesToCheck() const {
    std::vector<PageToCheck> pages;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (!row.success) {
            continue;
        }
        pages.push_back(
            {static_cast<int>(i), row.sequence,
             row.whole.finalAddress.empty() ? row.whole.address : row.whole.finalAddress,
             row.whole.templateText, row.tag});
    }
    return pages;
}

ResultModel::RunTag ResultModel::tagOf(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].tag : RunTag{};
}

std::vector<ResultModel::RunTag> ResultModel::runTags() const {
    std::vector<RunTag> tags;
    for (const Row& row : rows_) {
        if (std::ranges::none_of(tags, [&](const RunTag& tag) {
                return tag.run == row.tag.run && tag.domain == row.tag.domain;
            })) {
            tags.push_back(row.tag);
        }
    }
    return tags;
}

void ResultModel::setCheck(int row, journal::PageCheckRecord check) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    rows_[static_cast<std::size_t>(row)].whole.check = std::move(check);
    const QModelIndex cell = index(row, kStatusColumn);
    emit dataChanged(cell, cell);
}

}  // namespace linkcaster::ui
