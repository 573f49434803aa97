#include "ui/main_window/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace linkcaster::ui {

namespace {

// Where the build puts the window's .qm among the program's resources.
constexpr char kWindowTranslationDirectory[] = LINKCASTER_TRANSLATIONS_RESOURCE;
constexpr char kWindowTranslationPrefix[] = "linkcaster_";
// Qt's base module's own catalogue; windeployqt gathers Qt's catalogues into one "qt_" file.
constexpr const char* kQtTranslationPrefixes[] = {"qtbase_", "qt_"};
// A program deployed without Qt's installation (Windows) keeps Qt's .qm files here.
constexpr char kTranslationsBesideProgram[] = "translations";

// Installs the first of `files` found in the first of `directories` that has it.
bool install(QCoreApplication& app, const QStringList& files, const QStringList& directories) {
    auto* translator = new QTranslator(&app);
    for (const QString& directory : directories) {
        for (const QString& file : files) {
            if (translator->load(file, directory)) {
                QCoreApplication::installTranslator(translator);
                return true;
            }
        }
    }
    delete translator;
    return false;
}

}  // namespace

InstalledTranslations installTranslations(QCoreApplication& app) {
    const QString language = QLatin1String(kWindowLanguage);
    QStringList qtFiles;
    for (const char* prefix : kQtTranslationPrefixes) {
        qtFiles << QLatin1String(prefix) + language;
    }
    return {
        .window = install(app, {QLatin1String(kWindowTranslationPrefix) + language},
                          {QLatin1String(kWindowTranslationDirectory)}),
        .qt = install(app, qtFiles,
                      {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                       QDir(QCoreApplication::applicationDirPath())
                           .filePath(QLatin1String(kTranslationsBesideProgram))}),
    };
}

}  // namespace linkcaster::ui
