// 提交记录: the ledger, as the window lists and exports it; and the 站点 page's sitemaps, 只提交有
// 变化的网页, 生成密钥 and 保存密钥文件….
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "journal/journal.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/key_file_buttons.h"
#include "ui/main_window/ledger_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

// Drives the ledger window and the settings window's site page with simulated clicks and key
// strokes. The first test stores a finished run in the journal, opens the window on it, and
// compares the listed table and the exported CSV with what was stored. The second presses the key
// buttons and fills in the sitemap box, then reads back what OK saved. Both get their window from
// a local WindowFixture, whose directory also takes the files they write. The journal is filled
// before the window opens, so the rows exist when the ledger is read.
class LedgerDialogTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void theLedgerIsListedAndExported();
    void theSitePageMakesAndSavesAKey();
};

namespace {

// A run that sent two pages to one endpoint: one taken, one refused.
void recordLedger() {
    // The writer is local, so it is destroyed on return, before the test opens the window on the
    // same journal.
    journal::Journal journal(journalFile(), journal::Journal::Access::Write);
    const auto run =
        journal.beginRun({"x.cn", "modern", "{}", "links.mdb", "none", std::nullopt, "@#$@#$"});
    journal::Outcome o;
    o.sequence = 1;
    o.address = "indexnow:http://127.0.0.1:1/indexnow";
    o.ok = true;
    o.knownAt = std::chrono::system_clock::now();
    // One outcome with two answered pages gives two ledger rows. Page a carries a number and no
    // hash, page b a hash and no number, so the column for time or hash is tried with both kinds.
    o.pagesAnswered = {{"http://x.cn/a", 200, true, 1'700'000'000'000, ""},
                       {"http://x.cn/b", 422, false, std::nullopt, "fnv1a64:7"}};
    journal.record(run, std::vector<journal::Target>{{1, 1, o.address, o.address}},
                   std::vector<journal::Outcome>{o});
    journal.endRun(run, journal::RunState::Completed);
}

}  // namespace

void LedgerDialogTest::theLedgerIsListedAndExported() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    recordLedger();
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("提交记录(&B)...")));
    auto* dialog = waitForDialog<LedgerDialog>(fixture.window.get());
    // QVERIFY leaves the test function on failure, so the uses of the pointer below are reached
    // only with a dialog.
    QVERIFY(dialog != nullptr);
    QVERIFY(journalRead(dialog));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("提交记录"));
    auto* list = dialog->findChild<QTableWidget*>(QStringLiteral("ledgerList"));
    QCOMPARE(headerTexts(list->model()),
             QStringList({"服务", "网页", "首次提交", "最近提交", "最近状态", "提交次数",
                          "提交的修改时间或散列", "最近接受"}));
    QCOMPARE(list->rowCount(), 2);
    const QStringList a = tableRow(list->model(), 0);
    const QStringList b = tableRow(list->model(), 1);
    // Columns 2 and 3, the first and latest submission, are left out because they come from the
    // clock at the time of the run.
    QCOMPARE(QStringList({a[0], a[1], a[4], a[5]}),
             QStringList({"indexnow:http://127.0.0.1:1/indexnow", "http://x.cn/a", "200", "1"}));
    QVERIFY(!a[6].isEmpty() && !a[7].isEmpty());
    // The refused page shows its hash in column 6 and nothing in column 7, since it has no
    // accepted submission.
    QCOMPARE(QStringList({b[1], b[4], b[6], b[7]}),
             QStringList({"http://x.cn/b", "422", "fnv1a64:7", ""}));

    // Exported as the window's other files are: a spreadsheet on a Chinese system reads it right.
    fixture.exportTo = QString::fromStdString((fixture.dir / "ledger.csv").string());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportLedger")),
                      Qt::LeftButton);
    // trimmed() drops the final line break, which would otherwise add an empty element: a header
    // and two records make 3.
    const QList<QByteArray> lines = fileBytes(fixture.exportTo).trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("\xEF\xBB\xBF"));
    // mid(3) skips the three bytes of the mark, and trimmed() takes off a carriage return that
    // splitting at the line feed would leave. The file has ten columns against the list's eight:
    // time and hash are separate, and the accepted status code is added.
    QCOMPARE(
        QString::fromUtf8(lines[0].mid(3)).trimmed(),
        QStringLiteral("服务,网页,首次提交,最近提交,最近状态,提交次数,提交的修改时间,提交的散列,"
                       "最近接受,接受的状态码"));
    QVERIFY(lines[2].contains("http://x.cn/b,"));
}

void LedgerDialogTest::theSitePageMakesAndSavesAKey() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    dialog->findChild<QTabWidget*>(QStringLiteral("settingsPages"))->setCurrentIndex(1);
    auto* onlyChanged = dialog->findChild<QCheckBox*>(QStringLiteral("onlyChanged"));
    QCOMPARE(onlyChanged->text(), QStringLiteral("只提交有变化的网页(&C)"));
    QVERIFY(onlyChanged->isChecked());
    auto* generate = dialog->findChild<QPushButton*>(QStringLiteral("generateKey"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveKeyFile"));
    QCOMPARE(generate->text(), QStringLiteral("生成密钥(&G)"));
    QCOMPARE(save->text(), QStringLiteral("保存密钥文件(&F)…"));
    QTest::mouseClick(generate, Qt::LeftButton);
    const QString key = boxText(dialog, "indexNowKey");
    QVERIFY2(QRegularExpression(QStringLiteral("^[a-z0-9]{32}$")).match(key).hasMatch(),
             qPrintable(key));
    QTest::mouseClick(generate, Qt::LeftButton);
    // A second press must replace the key, not merely keep a well-formed one.
    QVERIFY(boxText(dialog, "indexNowKey") != key);

    const QString file = QString::fromStdString((fixture.dir / "key.txt").string());
    QString suggested;
    // The callback takes the place of the file chooser and notes the name offered. It refers to
    // locals of this function, so it may be called only while the function runs.
    dialog->findChild<KeyFileButtons*>(QStringLiteral("keyFileButtons"))->chooseKeyFile =
        [&](QWidget*, const QString& name) {
            suggested = name;
            return file;
        };
    QTest::mouseClick(save, Qt::LeftButton);
    // The key is read again here, because the name and the contents of the file are compared with
    // the box as it stands after saving.
    const QString saved = boxText(dialog, "indexNowKey");
    QCOMPARE(suggested, saved + QStringLiteral(".txt"));
    QCOMPARE(fileBytes(file), (saved + QStringLiteral("\n")).toUtf8());

    auto* sitemaps = dialog->findChild<QPlainTextEdit*>(QStringLiteral("sitemaps"));
    sitemaps->setFocus();
    QTest::keyClicks(sitemaps, QStringLiteral("http://x.cn/a.xml"));
    QTest::keyClick(sitemaps, Qt::Key_Return);
    // Typed with a blank on both sides; the saved list must hold the address without them, one
    // entry for each line of the box.
    QTest::keyClicks(sitemaps, QStringLiteral(" http://x.cn/b.xml.gz "));
    onlyChanged->setChecked(false);
    clickDialogButton(dialog, QDialogButtonBox::Ok);
    // The settings are read only after the dialog has gone, as OK is what stores them.
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(savedSettings().value("site/onlyChanged").toBool(), false);
    QCOMPARE(savedSettings().value("site/sitemaps").toStringList(),
             QStringList({"http://x.cn/a.xml", "http://x.cn/b.xml.gz"}));
}

// The class uses Q_OBJECT in a .cpp file, so its moc output is included below, after the class is
// defined.
QTEST_MAIN(LedgerDialogTest)
#include "ledger_dialog_test.moc"
