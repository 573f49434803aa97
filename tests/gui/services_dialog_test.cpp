// 服务状态: every service with what the journal knows of it, sorted and exported, and the
// quarantine and cooldown the next run keeps to.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTest>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

class ServicesDialogTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void servicesAndQuarantine();
};

namespace {

// Rows `skipped` of the list were not sent: each reads 已跳过, in grey, says why when the pointer
// rests on it, and the run counts them apart from the failed, as the tool lists it.
void skippedRowsAreNoFailures(const WindowFixture& fixture, const QList<int>& skipped) {
    QWidget* viewport = fixture.lv1()->viewport();
    fixture.lv1()->clearSelection();
    fixture.lv1()->setCurrentIndex({});
    const QImage painted = viewport->grab().toImage();
    for (const int row : skipped) {
        QCOMPARE(fixture.row(row)[2], QStringLiteral("已跳过"));
        const QColor ink = darkestIn(painted, fixture.cellRect(row, 2));
        QVERIFY2(ink.hslSaturation() < 30 && ink.lightness() > 60, qPrintable(ink.name()));
        const QString tip = tooltipAt(viewport, fixture.cellCentre(row, 2));
        QVERIFY2(tip.startsWith(QStringLiteral("[已跳过] 未发送:")), qPrintable(tip));
    }
    const QList<QByteArray> runs =
        QByteArray::fromStdString(runTool({"--list-runs", "--json"}).out).trimmed().split('\n');
    const QJsonObject last = QJsonDocument::fromJson(runs.last()).object();
    QCOMPARE(last.value("failed").toInt(), 0);
    QCOMPARE(last.value("skipped").toInt(), static_cast<int>(skipped.size()));
}

}  // namespace

void ServicesDialogTest::servicesAndQuarantine() {
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    QVERIFY(fixture.open());
    // Dead after one dead run, and nothing sent twice within ten minutes.
    RunSettingsDialog* settings = fixture.openSettings();
    QVERIFY(settings != nullptr);
    retype(settings, "quarantineAfter", QStringLiteral("1"));
    retype(settings, "cooldown", QStringLiteral("10"));
    clickDialogButton(settings, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);

    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(completionMessages().size(), 1);
    QCOMPARE(fixture.row(1)[2], QStringLiteral("失败"));

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("服务状态(&V)...")));
    auto* dialog = waitForDialog<ServicesDialog>(fixture.window.get());
    QVERIFY(dialog != nullptr);
    QVERIFY(journalRead(dialog));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("服务状态"));
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("serviceList"));
    const QString a = QString::fromStdString(server.url("/a?d=@#$@#$"));
    const QString b = QString::fromStdString(server.url("/b?d=@#$@#$"));
    QCOMPARE(headerTexts(list->model()),
             QStringList({"服务", "运行次数", "上次结果", "上次成功", "连续失效次数", "状态"}));
    QCOMPARE(list->rowCount(), 2);
    const QStringList first = tableRow(list->model(), 0);
    QCOMPARE(first[0], a);
    QCOMPARE(QStringList({first[1], first[2], first[4], first[5]}),
             QStringList({"1", "正常", "0", "正常"}));
    QVERIFY(!first[3].isEmpty());
    QCOMPARE(tableRow(list->model(), 1), QStringList({b, "1", "已失效", "", "1", "已失效"}));
    // Sorted by the state the user clicks on.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list->horizontalHeader()->sectionViewportPosition(5) + 5, 5));
    QCOMPARE(tableRow(list->model(), 0)[0], b);

    // Exported with the fields the tool's --services --json writes and each template's id, in the
    // order the user sorted the list by.
    fixture.exportTo = QString::fromStdString((fixture.dir / "services.json").string());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportServices")),
                      Qt::LeftButton);
    const QList<QByteArray> lines = fileBytes(fixture.exportTo).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject dead = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(dead.value("template_id").toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("template").toString(), a);
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("template_id").toInt(), 2);
    QCOMPARE(dead.value("template").toString(), b);
    QCOMPARE(dead.value("state").toString(), QStringLiteral("dead"));
    QCOMPARE(dead.value("last_class").toString(), QStringLiteral("dead"));
    QCOMPARE(dead.value("dead_runs").toInt(), 1);
    dialog->close();

    // The next run sends neither: one is dead, the other cooling down.
    QTest::mouseClick(fixture.button1(), Qt::LeftButton);
    QTRY_COMPARE(completionMessages().size(), 2);
    QCOMPARE(fixture.rows(), 4);
    QCOMPARE(server.connectionsAccepted(), 2u);
    skippedRowsAreNoFailures(fixture, {2, 3});
    fixture.window->close();
}

QTEST_MAIN(ServicesDialogTest)
#include "services_dialog_test.moc"
