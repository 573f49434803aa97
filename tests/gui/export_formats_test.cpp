// The window's export offers every format the tool has, and writes the one the file names.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "formats/format.h"
#include "text/utf8_path.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/translations.h"

using namespace linkcaster;
using namespace linkcaster::ui;

class ExportFormatsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(installTranslations(*QCoreApplication::instance()).window); }

    // The file dialog's filters, in Chinese, one for each of the tool's --format names.
    void theDialogOffersEveryFormat() {
        QCOMPARE(
            exportFileFilter(),
            QStringLiteral(
                "CSV (*.csv);;JSON行 (*.json *.jsonl);;Markdown (*.md);;HTML 报告 (*.html *.htm)"));
        QCOMPARE(static_cast<qsizetype>(formats::allFormats().size()),
                 exportFileFilter().split(QStringLiteral(";;")).size());
    }

    // A .md file gets the Markdown table, which the window could not write before.
    void aMarkdownFileHoldsATable() {
        QTemporaryDir dir;
        const std::filesystem::path file = pathFromUtf8(dir.filePath("结果.md").toStdString());
        ResultRow row;
        row.sequence = 1;
        row.address = "http://127.0.0.1/a|b";
        row.success = true;
        row.status = 200;
        row.reason = {ReasonCode::Status, {"200"}};
        row.outcome = OutcomeClass::Ok;
        exportRows({row}, file, formats::formatForFile(file));
        QFile written(QString::fromStdString(utf8FromPath(file)));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith("| seq | template\\_id | template | address |"));
        QVERIFY(lines[1].startsWith("|---|---|"));
        QVERIFY(lines[2].startsWith("| 1 |  |  | http://127.0.0.1/a\\|b | true | 200 | status |"));
    }
};

QTEST_GUILESS_MAIN(ExportFormatsTest)
#include "export_formats_test.moc"
