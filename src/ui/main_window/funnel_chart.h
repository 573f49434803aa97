#pragma once

#include <array>
#include <cstdint>

#include <QWidget>

namespace linkcaster::ui {

// A run's funnel as a bar chart: the rows sent, those that succeeded (成功), those whose page has
// a link to the domain, a followed one, and a followed one on a page that may be indexed; each
// bar as long as its count against those sent, the count beside it. Screen readers get the
// stages and counts as the chart's description.
class FunnelChart final : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::size_t kStages = 5;
    using Counts = std::array<std::int64_t, kStages>;

    explicit FunnelChart(QWidget* parent = nullptr);

    void setCounts(const Counts& counts);
    const Counts& counts() const { return counts_; }
    // The names of the stages, in the window's words.
    static QString stageName(std::size_t stage);
    // Where the bar of `stage` is painted, whole length, in the widget.
    QRect barArea(std::size_t stage) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int labelWidth() const;
    int countWidth() const;
    int rowHeight() const;

    Counts counts_{};
};

}  // namespace linkcaster::ui
