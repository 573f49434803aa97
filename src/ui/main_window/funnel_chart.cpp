#include "ui/main_window/funnel_chart.h"

#include <algorithm>

#include <QPainter>
#include <QStringList>

namespace linkcaster::ui {

namespace {

constexpr int kGap = 4;
constexpr int kBarLength = 240;
constexpr QColor kBarColour{0x3A, 0x77, 0xB7};

}  // namespace

FunnelChart::FunnelChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("funnelChart"));
    setAccessibleName(tr("Funnel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCounts({});
}

QString FunnelChart::stageName(std::size_t stage) {
    switch (stage) {
        case 0:
            return tr("Sent");
        case 1:
            return QStringLiteral("成功");
        case 2:
            return tr("Page with a link");
        case 3:
            return tr("Followed");
        default:
            return tr("Indexable");
    }
}

void FunnelChart::setCounts(const Counts& counts) {
    counts_ = counts;
    QStringList stages;
    for (std::size_t i = 0; i < kStages; ++i) {
        stages << tr("%1: %2").arg(stageName(i)).arg(counts_[i]);
    }
    setAccessibleDescription(stages.join(QStringLiteral(", ")));
    update();
}

int FunnelChart::labelWidth() const {
    int widest = 0;
    for (std::size_t i = 0; i < kStages; ++i) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(stageName(i)));
    }
    return widest + 2 * kGap;
}

int FunnelChart::countWidth() const {
    return fontMetrics().horizontalAdvance(QString::number(counts_[0])) + 2 * kGap;
}

int FunnelChart::rowHeight() const {
    return fontMetrics().height() + kGap;
}

QRect FunnelChart::barArea(std::size_t stage) const {
    const int length = std::max(1, width() - labelWidth() - countWidth());
    return {labelWidth(), kGap + static_cast<int>(stage) * rowHeight(), length, rowHeight() - kGap};
}

QSize FunnelChart::sizeHint() const {
    return {labelWidth() + kBarLength + countWidth(),
            kGap + static_cast<int>(kStages) * rowHeight()};
}

void FunnelChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const std::int64_t sent = std::max<std::int64_t>(counts_[0], 1);
    for (std::size_t i = 0; i < kStages; ++i) {
        const QRect area = barArea(i);
        const int length =
            static_cast<int>(area.width() * std::clamp<std::int64_t>(counts_[i], 0, sent) / sent);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, area.top(), labelWidth() - kGap, area.height()),
                         Qt::AlignRight | Qt::AlignVCenter, stageName(i));
        painter.fillRect(QRect(area.left(), area.top(), length, area.height()), kBarColour);
        painter.drawText(
            QRect(area.left() + length + kGap, area.top(), countWidth(), area.height()),
            Qt::AlignLeft | Qt::AlignVCenter, QString::number(counts_[i]));
    }
}

}  // namespace linkcaster::ui
