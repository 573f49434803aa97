#pragma once

#include <QStringList>
#include <QWidget>

#include "announce/site.h"
#include "submit/run_settings.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace linkcaster::ui {

// The 站点 page of the settings dialog: who the announcing templates (xmlrpc:, websub:,
// indexnow:) speak of. An empty box means the default the run takes from its domain.
class SitePage final : public QWidget {
    Q_OBJECT

  public:
    SitePage(const RunSettings& loaded, QWidget* parent);

    // Puts the boxes into `settings`; `problems` gets one sentence for each that cannot be used.
    void takeInto(RunSettings& settings, QStringList& problems) const;

    // What is wrong with `site`, one sentence each, in the window's words.
    static QStringList siteProblemTexts(const announce::Site& site);

  private:
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* feed_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* keyLocation_ = nullptr;
    QPlainTextEdit* urls_ = nullptr;      // one a line
    QPlainTextEdit* sitemaps_ = nullptr;  // one a line
    QCheckBox* onlyChanged_ = nullptr;    // 只提交有变化的网页
    QCheckBox* skipKeyCheck_ = nullptr;
};

}  // namespace linkcaster::ui
