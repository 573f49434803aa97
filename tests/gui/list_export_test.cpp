// The result list's rows exported to a file a spreadsheet reads, and the list cleared.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>

#include "ui/main_window/U_Main.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

namespace {

// A CSV file's records, read as a spreadsheet reads RFC 4180: quoted fields, doubled quotes.
QList<QStringList> csvRecords(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << std::exchange(field, {});
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << std::exchange(field, {});
            records << std::exchange(record, {});
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

}  // namespace

class ListExportTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void exportAndClearTheList();
};

void ListExportTest::exportAndClearTheList() {
    LoopbackServer server({kAnswerOk, kReset});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b,\"c\"")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QTableView* lv1 = fixture.lv1();

    // The rows in the list go to the file the dialog names, as a spreadsheet reads them back.
    fixture.exportTo = QString::fromStdString((fixture.dir / "结果.csv").string());
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("导出结果(&E)...")));
    QFile file(fixture.exportTo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = csvRecords(QString::fromUtf8(file.readAll()));
    QCOMPARE(records.size(), 3);
    const QStringList header = records[0];
    const auto field = [&](int record, const char* name) {
        return records[record].value(header.indexOf(QLatin1String(name)));
    };
    QCOMPARE(field(1, "seq"), QStringLiteral("1"));
    QCOMPARE(field(1, "address"), fixture.row(0)[1]);
    QCOMPARE(field(1, "ok"), QStringLiteral("true"));
    QCOMPARE(field(1, "status"), QStringLiteral("200"));
    QCOMPARE(field(2, "address"), fixture.row(1)[1]);
    QCOMPARE(field(2, "ok"), QStringLiteral("false"));
    QCOMPARE(field(2, "template"), QString::fromStdString(server.url("/b,\"c\"")));

    // Cleared on the user's word only; with nothing in it there is nothing to export or clear.
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("清除列表(&L)")));
    QCOMPARE(fixture.rows(), 0);
    QMenu* menu = popUpListMenu(lv1, QPoint(100, 10));
    QVERIFY(menu != nullptr);
    QVERIFY(!menuItem(menu, QStringLiteral("导出结果(&E)..."))->isEnabled());
    QVERIFY(!menuItem(menu, QStringLiteral("清除列表(&L)"))->isEnabled());
    menu->close();
    fixture.window->close();
}

QTEST_MAIN(ListExportTest)
#include "list_export_test.moc"
