#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <thread>

#include "announce/site.h"
#include "submit/modern/site_check.h"
#include "submit/run_settings.h"

class QPlainTextEdit;

namespace linkcaster::ui {

// The report's lines as the window words them.
QStringList siteReportLines(const SiteReport& report, const announce::Site& site);

// 站点检查: looks at the user's own site (its page, robots.txt and key file) on a thread of its
// own and shows what it found, one line each. Sends nothing to any service.
class SiteCheckDialog final : public QDialog {
    Q_OBJECT

  public:
    // `site` with its defaults filled in.
    SiteCheckDialog(announce::Site site, RunSettings settings, QWidget* parent);
    ~SiteCheckDialog() override;  // stops the check and waits for its thread

  private:
    void showLines(const QStringList& lines);

    QPlainTextEdit* report_ = nullptr;
    std::jthread worker_;
};

}  // namespace linkcaster::ui
