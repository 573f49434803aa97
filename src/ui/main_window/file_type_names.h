#pragma once

#include <QAbstractFileIconProvider>
#include <QCoreApplication>

namespace linkcaster::ui {

// The type column of Qt's own file dialog in the window's words: qtbase's Chinese has no words for
// the icon provider's "Folder" and "%1 File", so the dialog showed them in English.
class FileTypeNames final : public QAbstractFileIconProvider {
    Q_DECLARE_TR_FUNCTIONS(FileTypeNames)

  public:
    QString type(const QFileInfo& info) const override;
};

}  // namespace linkcaster::ui
