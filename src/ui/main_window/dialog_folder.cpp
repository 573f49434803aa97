#include "ui/main_window/dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "ui/main_window/run_settings_store.h"

namespace linkcaster::ui {

namespace {

constexpr char kLastFolderKey[] = "dialogs/lastFolder";

QSettings store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

}  // namespace

QString dialogStartFolder() {
    const QString last = store().value(QLatin1String(kLastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void rememberDialogFolder(const QString& chosenFile) {
    if (chosenFile.isEmpty()) {
        return;
    }
    auto settings = store();
    settings.setValue(QLatin1String(kLastFolderKey), QFileInfo(chosenFile).absolutePath());
}

}  // namespace linkcaster::ui
