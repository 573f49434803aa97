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

// The first two tests fix the filter list and the written Markdown; the last one drives
// exportTargetFor with names and filters as the dialog would give them, without opening a dialog.
class ExportFormatsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before the tests. The filters and the table's headings are compared in Chinese, so the
    // window's translation has to be loaded first.
    void initTestCase() { QVERIFY(installTranslations(*QCoreApplication::instance()).window); }

    // The file dialog's filters, in Chinese, one for each of the tool's --format names.
    void theDialogOffersEveryFormat() {
        // The order matters as well as the words: theChosenFilterDecides picks filters by their
        // place here, 0 for CSV, 1 for JSON and 2 for Markdown.
        QCOMPARE(
            exportFileFilter(),
            QStringLiteral(
                "CSV (*.csv);;JSON行 (*.json *.jsonl);;Markdown (*.md);;HTML报告 (*.html *.htm)"));
        // A format added to the tool without a filter in the dialog fails here.
        QCOMPARE(static_cast<qsizetype>(formats::allFormats().size()),
                 exportFileFilter().split(QStringLiteral(";;")).size());
    }

    // A .md file gets the Markdown table, which the window could not write before.
    void aMarkdownFileHoldsATable() {
        QTemporaryDir dir;
        const std::filesystem::path file = pathFromUtf8(dir.filePath("结果.md").toStdString());
        ResultRow row;
        row.sequence = 1;
        // The bar in the address would end a table cell, so it has to come out escaped.
        row.address = "http://127.0.0.1/a|b";
        row.success = true;
        row.status = 200;
        row.reason = {ReasonCode::Status, {"200"}};
        row.outcome = OutcomeClass::Ok;
        exportRows({row}, file, formats::formatForFile(file));
        QFile written(QString::fromStdString(utf8FromPath(file)));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        // Guards the three indexes below, which would be out of range on a shorter file.
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith("| 序号 | 模板编号 | 模板 | 网址 | 成功 | 结果 | 状态码 |"));
        QVERIFY(lines[1].startsWith("|---|---|"));
        // The two empty cells are the template's number and text, which the row leaves unset. In
        // the file the address reads a\|b.
        QVERIFY(lines[2].startsWith(
            "| 1 |  |  | http://127.0.0.1/a\\|b | true | ok | 200 | status | 状态码200 |"));
    }

    // The format the dialog's filter chose is written, whatever the name says, and a name without
    // an extension gets the format's.
    void theChosenFilterDecides_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::newRow("json, no extension") << "/t/rows" << 1 << "/t/rows.json"
                                            << "json";
        QTest::newRow("md, no extension") << "/t/行" << 2 << "/t/行.md"
                                          << "md";
        // The last dot is not doubled: "rows." becomes "rows.csv".
        QTest::newRow("csv, a dot last") << "/t/rows." << 0 << "/t/rows.csv"
                                         << "csv";
        // The name is kept as typed, yet the content is JSON, because the filter outranks the
        // extension.
        QTest::newRow("json, named .csv") << "/t/rows.csv" << 1 << "/t/rows.csv"
                                          << "json";
        // The dot in "v1.2" belongs to the folder and must not pass for an extension of "rows".
        QTest::newRow("a dotted folder") << "/t/v1.2/rows" << 1 << "/t/v1.2/rows.json"
                                         << "json";
        // An empty name stays empty, with no extension added, and the format is CSV even though
        // the JSON filter was chosen.
        QTest::newRow("cancelled") << "" << 1 << ""
                                   << "csv";
    }
    void theChosenFilterDecides() {
        QFETCH(QString, name);
        QFETCH(int, filter);
        QFETCH(QString, file);
        QFETCH(QString, format);
        const ExportTarget target =
            exportTargetFor(name, exportFileFilter().split(QStringLiteral(";;"))[filter]);
        QCOMPARE(target.file, file);
        // A string_view need not end in a null character, so its length is passed along.
        const std::string_view chosen = target.chosenFormat().name;
        QCOMPARE(QString::fromUtf8(chosen.data(), static_cast<qsizetype>(chosen.size())), format);
    }
};

QTEST_GUILESS_MAIN(ExportFormatsTest)
#include "export_formats_test.moc"
