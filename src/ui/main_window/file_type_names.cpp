#include "ui/main_window/file_type_names.h"

#include <QFileInfo>

namespace linkcaster::ui {

QString FileTypeNames::type(const QFileInfo& info) const {
    if (info.isRoot()) {
        return tr("Drive");
    }
    if (info.isDir()) {
        return tr("Folder");
    }
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? tr("File") : tr("%1 file", "a file's extension").arg(suffix);
}

}  // namespace linkcaster::ui
