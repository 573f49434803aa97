/*
 * Draws a small shape for a link state at the right end of a result list's status cell.
 * StatusCellDelegate::paint lets the base class draw the cell, reads the state and the indexable
 * flag from the model and works out a square; paintLinkStateIcon fills it, with the colour from
 * inkOf. A state that no branch names gets a grey hollow square.
 */
#include "ui/main_window/link_state_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/main_window/result_model.h"

namespace linkcaster::ui {

namespace {

// Margin between the icon and the cell's right edge.
constexpr int kIconMargin = 3;

// Also true for "followed", so the callers that treat that state apart test for it first.
bool isLink(const std::string& link) {
    return link == "followed" || link == "ugc" || link == "sponsored" || link == "nofollow";
}

// The colour only repeats what the shape says.
QColor inkOf(const std::string& link) {
    if (link == "followed") {
        return {0x1A, 0x7F, 0x37};
    }
    if (isLink(link)) {
        return {0x9A, 0x5B, 0x00};
    }
    if (link == "script") {
        return {0x2F, 0x5D, 0x9E};
    }
    return {0x60, 0x60, 0x60};
}

}  // namespace

void paintLinkStateIcon(QPainter& painter, QRectF box, const std::string& link, bool indexable) {
    // The painter goes on to draw other cells, so the pen, brush and render hint set here are
    // undone at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = inkOf(link);
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Strokes are centred on the outline: the 1.6 wide pen reaches 0.8 beyond it, which this
    // margin of 1 keeps inside the box.
    const QRectF inner = box.adjusted(1, 1, -1, -1);
    if (link == "followed") {
        painter.setBrush(ink);
        painter.drawEllipse(inner);
    } else if (isLink(link)) {
        painter.drawEllipse(inner.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (link == "mention") {
        painter.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(inner.left() + 1, inner.center().y()),
                         QPointF(inner.right() - 1, inner.center().y()));
    } else if (link == "script") {
        QPainterPath diamond;
        diamond.moveTo(inner.center().x(), inner.top());
        diamond.lineTo(inner.right(), inner.center().y());
        diamond.lineTo(inner.center().x(), inner.bottom());
        diamond.lineTo(inner.left(), inner.center().y());
        diamond.closeSubpath();
        painter.drawPath(diamond);
    } else if (link == "none") {
        painter.drawLine(inner.topLeft() + QPointF(1, 1), inner.bottomRight() - QPointF(1, 1));
        painter.drawLine(inner.topRight() + QPointF(-1, 1), inner.bottomLeft() + QPointF(1, -1));
    } else {
        painter.drawRect(inner.adjusted(1, 1, -1, -1));
    }
    if (isLink(link) && !indexable) {
        // A slash across the shape: the link is there, but search engines will not see it.
        painter.setPen(QPen(QColor(0xB0, 0x1C, 0x1C), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Runs between the corners of the full box, not of `inner`, so that its ends stick out
        // past the disc or ring.
        painter.drawLine(box.bottomLeft(), box.topRight());
    }
    painter.restore();
}

void StatusCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QString link = index.data(ResultModel::kLinkStateRole).toString();
    // A row without a link state keeps the plain cell.
    if (link.isEmpty()) {
        return;
    }
    const QRect cell = option.rect;
    // QRect::right() is the last pixel inside the cell, and center() rounds down, which the + 1
    // makes up for. In a cell at 0, 0 of 50 by 20, right() is 49 and the centre's y is 9, so the
    // box starts at x = 49 - 3 - 10 = 36 and y = 9 - 5 + 1 = 5, leaving 5 pixels above and below.
    const QRectF box(cell.right() - kIconMargin - kLinkStateIconSize,
                     cell.center().y() - kLinkStateIconSize / 2 + 1, kLinkStateIconSize,
                     kLinkStateIconSize);
    paintLinkStateIcon(*painter, box, link.toStdString(),
                       index.data(ResultModel::kIndexableRole).toBool());
}

}  // namespace linkcaster::ui
