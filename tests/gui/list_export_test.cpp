// The result list's rows exported to a file a spreadsheet reads, and the list cleared.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QTest>

#include "formats/journal_tables.h"
#include "ui/main_window/U_Main.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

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

    // The rows in the list go to the file the dialog names, as a spreadsheet on a Chinese
    // Windows reads them back: UTF-8 by its byte order mark, under Chinese headers.
    fixture.exportTo = QString::fromStdString((fixture.dir / "结果.csv").string());
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("导出结果(&E)...")));
    QFile file(fixture.exportTo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> records = csvRecords(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(records.size(), 3);
    const QStringList header = records[0];
    QCOMPARE(header.mid(0, 7),
             QStringList({"序号", "模板编号", "模板", "网址", "成功", "结果", "状态码"}));
    const auto field = [&](int record, const char* name) {
        const std::string_view chinese = formats::chineseColumnName(name);
        return records[record].value(header.indexOf(
            QString::fromUtf8(chinese.data(), static_cast<qsizetype>(chinese.size()))));
    };
    QCOMPARE(field(1, "seq"), QStringLiteral("1"));
    QCOMPARE(field(1, "address"), fixture.row(0)[1]);
    QCOMPARE(field(1, "ok"), QStringLiteral("true"));
    QCOMPARE(field(1, "status"), QStringLiteral("200"));
    QCOMPARE(field(2, "address"), fixture.row(1)[1]);
    QCOMPARE(field(2, "ok"), QStringLiteral("false"));
    QCOMPARE(field(2, "template"), QString::fromStdString(server.url("/b,\"c\"")));
    // Every field the tool's export has, the time each row was known and its class included, and
    // the reason in the window's words beside its stored code.
    for (int record : {1, 2}) {
        const QDateTime known = QDateTime::fromString(field(record, "known_at"), Qt::ISODateWithMs);
        QVERIFY2(known.isValid() && qAbs(known.secsTo(QDateTime::currentDateTimeUtc())) < 600,
                 qPrintable(field(record, "known_at")));
    }
    QCOMPARE(field(1, "class"), QStringLiteral("ok"));
    QCOMPARE(field(1, "reason_code"), QStringLiteral("status"));
    QCOMPARE(field(1, "reason_local"), QStringLiteral("状态码200"));
    // As the status cell's tooltip words it, after its class.
    QCOMPARE(field(2, "reason_local"),
             lv1->model()->index(1, 2).data(Qt::ToolTipRole).toString().section(u"] "_qs, 1));

    // Cleared on the user's word only; with nothing in it there is nothing to export or clear.
    QVERIFY(!fixture.progress().isEmpty());
    QVERIFY(chooseFromListMenu(lv1, fixture.cellCentre(0, 1), QStringLiteral("清除列表(&L)")));
    QCOMPARE(fixture.rows(), 0);
    // The progress of the rows cleared goes with them.
    QCOMPARE(fixture.progress(), QString());
    QMenu* menu = popUpListMenu(lv1, QPoint(100, 10));
    QVERIFY(menu != nullptr);
    QVERIFY(!menuItem(menu, QStringLiteral("导出结果(&E)..."))->isEnabled());
    QVERIFY(!menuItem(menu, QStringLiteral("清除列表(&L)"))->isEnabled());
    menu->close();
    fixture.window->close();
}

QTEST_MAIN(ListExportTest)
#include "list_export_test.moc"
