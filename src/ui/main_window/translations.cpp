#include "ui/main_window/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace linkcaster::ui {

namespace {

// Where the build puts the window's .qm among the program's resources.
constexpr char kWindowTranslationDirectory[] = ":/linkcaster/translations";
constexpr char kWindowTranslationPrefix[] = "linkcaster_";
constexpr char kQtTranslationPrefix[] = "qtbase_";
// A program deployed without Qt's installation (Windows) keeps Qt's .qm files here.
constexpr char kTranslationsBesideProgram[] = "translations";

bool install(QCoreApplication& app, const QString& file, const QStringList& directories) {
    auto* translator = new QTranslator(&app);
    for (const QString& directory : directories) {
        if (translator->load(file, directory)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}

}  // namespace

InstalledTranslations installTranslations(QCoreApplication& app) {
    const QString language = QLatin1String(kWindowLanguage);
    return {
        .window = install(app, QLatin1String(kWindowTranslationPrefix) + language,
                          {QLatin1String(kWindowTranslationDirectory)}),
        .qt = install(app, QLatin1String(kQtTranslationPrefix) + language,
                      {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                       QDir(QCoreApplication::applicationDirPath())
                           .filePath(QLatin1String(kTranslationsBesideProgram))}),
    };
}

}  // namespace linkcaster::ui
