#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "db/link_database.h"
#include "linkcaster/version.h"
#include "run/run_options.h"
#include "submit/modern/modern_engine.h"
#include "submit/submission_run.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/translations.h"

using namespace linkcaster;

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("linkcaster " LINKCASTER_VERSION "\n", stdout);
            return 0;
        }
    }
    // Qt WebEngine shares its GL contexts with the widgets only when told before the application
    // exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linkcaster"));
    // No application display name: Qt would append it to every caption, the prompts' "提示"
    // among them.
    QGuiApplication::setDesktopFileName(QStringLiteral("linkcaster"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/linkcaster/linkcaster.png")));
    // Before any window exists, so every text is made in Chinese.
    ui::installTranslations(app);

    std::unique_ptr<ui::TFrm_Main> window;
    try {
        window = std::make_unique<ui::TFrm_Main>(ui::MainWindowSettings{
            .makerSite = {.host = QStringLiteral(LINKCASTER_MAKER_HOST)},
            .databasePlaces = LinkDatabase::defaultPlaces(),
            // Each run as the user last set it in the run settings dialog.
            .makeRunOptions = runOptionsWith,
        });
    } catch (const std::exception& e) {
        // Without a window there is nothing to carry on with.
        std::fprintf(stderr, "linkcaster: %s\n", e.what());
        ui::showApplicationError(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    ui::Frm_Main = window.get();
    window->show();
    return QApplication::exec();
}
