#pragma once

#include <string>

#include <QRect>
#include <QStyledItemDelegate>

class QPainter;

namespace linkcaster::ui {

// The side of the link state's icon in the status cell, in logical pixels.
inline constexpr int kLinkStateIconSize = 10;

// Paints the icon of a link state into `box`: each state its own shape, so that it reads without
// colour (a filled disc for a followed link, a ring for one that rel restricts, a bar for a
// mention, a diamond for a page drawn by scripts, a cross for none, a hollow square for a page
// not checked), and a slash across a link on a page that search engines do not index.
void paintLinkStateIcon(QPainter& painter, QRectF box, const std::string& link, bool indexable);

// The status cell of a result list: the word as every list paints it, and for a row whose page
// was checked the icon of its link state at the cell's right end, beside the word.
class StatusCellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace linkcaster::ui
