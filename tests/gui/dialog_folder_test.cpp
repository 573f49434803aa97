// The export dialog as the user meets it: it opens in their Documents folder, then in the folder
// they last chose a file in while that still exists; never in the program's own folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/result_export.h"

using namespace linkcaster::ui;

namespace {

QTemporaryDir* home = nullptr;

// Opens the export dialog as the window does, notes the folder it shows, and chooses `file`
// (or cancels for an empty one).
QString folderShownChoosing(const QString& file) {
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        shown = dialog->directory().absolutePath();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    const QString chosen = askExportFile(nullptr).file;
    if (chosen != file) {
        qWarning() << "chosen" << chosen << "wanted" << file;
    }
    return shown;
}

}  // namespace

class DialogFolderTest : public QObject {
    Q_OBJECT

  private slots:
    void startsInDocumentsThenInTheLastFolderChosen() {
        const QString documents = home->filePath(QStringLiteral("文档"));
        const QString elsewhere = home->filePath(QStringLiteral("导出"));
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(QDir().mkpath(elsewhere));

        QCOMPARE(folderShownChoosing(elsewhere + QStringLiteral("/rows.csv")), documents);
        QCOMPARE(folderShownChoosing(QString()), elsewhere);
        // Cancelled: still the last folder chosen.
        QCOMPARE(folderShownChoosing(QString()), elsewhere);
        // Gone: Documents again.
        QVERIFY(QDir(elsewhere).removeRecursively());
        QCOMPARE(folderShownChoosing(QString()), documents);
    }

    // The format chosen in the dialog is the one written: a name typed without an extension gets
    // the chosen format's, and the rows go there in that format.
    void theChosenFormatIsWritten() {
        const QString folder = home->filePath(QStringLiteral("导出"));
        QVERIFY(QDir().mkpath(folder));
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->selectNameFilter(exportFileFilter().split(QStringLiteral(";;"))[1]);
            dialog->selectFile(folder + QStringLiteral("/rows"));
            static_cast<QDialog*>(dialog)->accept();
        });
        const ExportTarget target = askExportFile(nullptr);
        QCOMPARE(target.file, folder + QStringLiteral("/rows.json"));
        linkcaster::ResultRow row;
        row.sequence = 1;
        row.address = "http://127.0.0.1/";
        row.reason = {linkcaster::ReasonCode::Status, {"404"}};
        row.outcome = linkcaster::OutcomeClass::Dead;
        exportRows({row}, target.path(), target.chosenFormat());
        QFile written(target.file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QJsonObject line = QJsonDocument::fromJson(written.readAll()).object();
        QCOMPARE(line.value("address").toString(), QStringLiteral("http://127.0.0.1/"));
        QCOMPARE(line.value("class").toString(), QStringLiteral("dead"));
    }
};

int main(int argc, char* argv[]) {
    // A home of the test's own, whose Documents folder has a Chinese name, as the XDG user
    // folders of a Chinese desktop have; the settings too.
    QTemporaryDir dir;
    home = &dir;
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    QFile dirs(dir.filePath(QStringLiteral("config/user-dirs.dirs")));
    if (!dirs.open(QIODevice::WriteOnly) ||
        dirs.write(QByteArrayLiteral("XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n")) < 0) {
        return 1;
    }
    dirs.close();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       dir.filePath(QStringLiteral("settings")));
    QApplication app(argc, argv);
    // Qt's own dialog, which the offscreen platform shows and a test can drive.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    DialogFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_folder_test.moc"
