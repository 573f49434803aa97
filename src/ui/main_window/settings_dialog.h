#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "submit/run_settings.h"
#include "ui/main_window/run_settings_store.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace linkcaster::ui {

class SitePage;

// The mode's name as the window shows it: "精确模式" or "现代模式".
QString runModeText(EngineMode mode);
// The mode's name with what it is, for someone who never read the manual: the mode box's items.
QString runModeChoiceText(EngineMode mode);
// What the mode does, in one plain sentence.
QString runModeExplanation(EngineMode mode);

// The run settings dialog of the result list's menu. It shows the saved settings, and OK saves
// them once every box holds a value the core accepts; otherwise it stays open and says why.
class RunSettingsDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit RunSettingsDialog(QWidget* parent);

    void accept() override;

  private:
    // The boxes, holding the saved settings; their tooltips; the pages they go on.
    void makeBoxes();
    void explainBoxes();
    void layOut();
    EngineMode chosenMode() const;
    // Explains the chosen mode and enables the boxes it takes.
    void showMode();
    // The settings the boxes hold; `problems` gets one sentence for each box that cannot be used.
    RunSettings fromBoxes(QStringList& problems) const;
    // The journal's rules the boxes hold; empty boxes are off.
    JournalRules rulesFromBoxes(QStringList& problems) const;

    const RunSettings loaded_;
    const JournalRules loadedRules_;
    QComboBox* mode_ = nullptr;
    QLabel* modeExplanation_ = nullptr;
    QLineEdit* inFlight_ = nullptr;
    QLineEdit* perHost_ = nullptr;  // empty: the default, which follows requests at once
    QLineEdit* redirects_ = nullptr;
    QLineEdit* timeout_ = nullptr;
    QLineEdit* userAgent_ = nullptr;
    QComboBox* proxy_ = nullptr;       // a choice, or a URL typed in
    QLineEdit* quarantine_ = nullptr;  // empty: every service is sent
    QLineEdit* cooldown_ = nullptr;    // empty: no cooldown
    QCheckBox* verify_ = nullptr;      // 提交后自动验证
    QCheckBox* browser_ = nullptr;     // 用浏览器核验, where the build has a browser
    SitePage* site_ = nullptr;
};

}  // namespace linkcaster::ui
