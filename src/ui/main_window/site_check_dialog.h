#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <thread>

#include <functional>
#include <vector>

#include "announce/site.h"
#include "run/site_warnings.h"
#include "submit/modern/site_check.h"
#include "submit/run_settings.h"

class QLabel;
class QPlainTextEdit;

namespace linkcaster::ui {

// The report's lines as the window words them.
QStringList siteReportLines(const SiteReport& report, const announce::Site& site);

// What forbids indexing, as the window words it.
QString indexingBlockText(IndexingBlock block);

// Asks, with the warning icon, whether to announce a site that forbids indexing (仍要提交 /
// 取消); `answer` gets true for 仍要提交, false for 取消 or a box closed without an answer.
void askBeforeAnnouncing(QWidget* window, const std::vector<IndexingBlock>& blocks,
                         std::function<void(bool)> answer);

// 站点检查: looks at the user's own site (its page, robots.txt and key file) on a thread of its
// own and shows what it found, one line each. Sends nothing to any service.
class SiteCheckDialog final : public QDialog {
    Q_OBJECT

  public:
    // `site` with its defaults filled in.
    SiteCheckDialog(announce::Site site, RunSettings settings, QWidget* parent);
    ~SiteCheckDialog() override;  // stops the check and waits for its thread

  private:
    void showLines(const QStringList& lines, const std::vector<IndexingBlock>& blocks);

    QPlainTextEdit* report_ = nullptr;
    QLabel* warningIcon_ = nullptr;  // shown when the site forbids indexing
    QLabel* warning_ = nullptr;
    std::jthread worker_;
};

}  // namespace linkcaster::ui
