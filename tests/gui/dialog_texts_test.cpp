// Every text the window's dialogs show is Chinese: each dialog is opened as the user opens it,
// every text it shows is read (labels, buttons, tabs, tooltips, boxes, lists and their headers,
// message boxes), and an English word in any of them fails. Names (IndexNow, robots.txt),
// addresses and file names are no English; the system's own words may only follow as a detail.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "ui/main_window/U_Main.h"
#include "ui/main_window/run_history_dialog.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "ui/main_window/site_check_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

namespace {

// Words of Latin letters that are names, not English: protocols, headers, formats, units.
const QSet<QString> kNames = {
    "http",       "https",        "indexnow",     "websub",   "xml-rpc", "xmlrpc", "ping",
    "user-agent", "retry-after",  "x-robots-tag", "noindex",  "meta",    "robots", "feed",
    "socks5",     "http_proxy",   "https_proxy",  "no_proxy", "mib",     "tls",    "ipv4",
    "ipv6",       "nul",          "utf-8",        "windows",  "csv",     "json",   "markdown",
    "ca",         "extendedping", "a-z",          "post",     "url",     "ok",     "html",
};

// The English words of `text`, leaving out names, addresses, file names and accelerators.
QStringList englishWords(const QString& text) {
    static const QRegularExpression piece(
        QStringLiteral("[\\s\\x{3000}-\\x{9fff}\\x{ff00}-"
                       "\\x{ffef},;()\"“”'、]+"));
    // A word starts with a letter and may go on with digits, hyphens and underscores, so
    // "user-agent" is looked up whole in kNames, and a bare number is no word.
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9_-]*"));
    // What the window quotes (“...”) is another's text, such as a key file's.
    static const QRegularExpression quoted(QStringLiteral("“[^”]*”"));
    // Quoted text has to go before the split, because the split drops the quote marks and its
    // words could then not be told from the window's own.
    QStringList english;
    for (const QString& part : QString(text).remove(quoted).split(piece, Qt::SkipEmptyParts)) {
        // Addresses, hosts, paths and file names are the user's data.
        if (part.contains(QLatin1Char('.')) || part.contains(QLatin1Char('/')) ||
            part.contains(QLatin1Char('@')) || part.contains(QLatin1Char('*')) ||
            part.contains(QLatin1Char(':'))) {
            // The piece is passed over whole: "robots.txt" has a dot, so neither "robots" nor
            // "txt" is looked at.
            continue;
        }
        for (auto found = word.globalMatch(part); found.hasNext();) {
            // Looked up in lower case but reported as written. A single letter is passed over,
            // which is what leaves out accelerators: "(&K)" gives the piece "&K" and from it the
            // word "K".
            const QString w = found.next().captured();
            // The user's own folder is named as the user named it.
            if (w.size() > 1 && !kNames.contains(w.toLower()) && w != QDir::home().dirName()) {
                english << w;
            }
        }
    }
    return english;
}

// Reads the horizontal headers and the top-level rows. Rows below a root index are not reached, so
// a view that shows a subtree, like the file dialog's, has to be read by its own test.
void addModelTexts(const QAbstractItemModel* model, QStringList& texts) {
    if (model == nullptr) {
        return;
    }
    for (int column = 0; column < model->columnCount(); ++column) {
        texts << model->headerData(column, Qt::Horizontal).toString();
    }
    // The first 20 rows stand for the rest, which keeps a long list from slowing the check.
    for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(row, column);
            // The tooltip is read beside the cell's text, since it can hold words the cell does
            // not show.
            texts << cell.data().toString() << cell.data(Qt::ToolTipRole).toString();
        }
    }
}

// Every text `root` and the widgets in it show, each with where it is.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    // findChildren goes through the whole tree below the root but leaves out the root itself,
    // whose title and tooltip count too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // Widgets on a tab page that is not the current one are hidden and so skipped. A test has
        // to turn to each page and call this again to have all of them read.
        if (!widget->isVisibleTo(root) && widget != root) {
            continue;
        }
        texts << widget->toolTip() << widget->whatsThis();
        // A title is shown by a window alone; on a plain child widget it would be text no user
        // sees.
        if (widget->isWindow()) {
            texts << widget->windowTitle();
        }
        // The first class that matches decides what is read. A new kind of widget needs a branch
        // here, or its texts go unread without any test failing.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                texts << combo->itemText(i);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // What is typed in the box is the user's and is not read; the placeholder is the
            // window's.
            texts << edit->placeholderText();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            texts << plain->placeholderText() << plain->toPlainText();
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            addModelTexts(view->model(), texts);
        }
        // Stands outside the chain because a message box matches none of its classes. The detailed
        // text is left out on purpose of this check: it may hold the system's words, and
        // theJournalWarning looks at it separately.
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            texts << box->text() << box->informativeText();
        }
    }
    // Widgets without a tooltip or help text have added empty strings; an empty string equals
    // QString(), so they all go here.
    texts.removeAll(QString());
    return texts;
}

// Fails naming each English text `root` shows.
bool allChinese(QWidget* root, const char* what) {
    // Gathers every offending text before failing, so one run of the test names them all, each
    // followed by the words found in brackets.
    QStringList english;
    for (const QString& text : shownTexts(root)) {
        if (const QStringList words = englishWords(text); !words.isEmpty()) {
            english << QStringLiteral("%1 [%2]").arg(text, words.join(QLatin1Char(' ')));
        }
    }
    if (!english.isEmpty()) {
        qWarning().noquote() << what << "shows English:\n  "
                             << english.join(QStringLiteral("\n  "));
    }
    return english.isEmpty();
}

}  // namespace

// The first slot tests englishWords itself, on which the verdict of the dialog tests rests. A
// change to kNames or to the splitting should bring a case there.
class DialogTextsTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void theCheckTellsEnglishFromNames();
    void settingsPagesAndTheirRefusals();
    void historyAndServices();
    void theFileDialog();
    void theJournalWarning();
    void theSiteCheckAndItsWarnings();
};

void DialogTextsTest::theCheckTellsEnglishFromNames() {
    // "Feed" passes as one of kNames, the two schemes by their colon and slashes.
    QCOMPARE(englishWords(QStringLiteral("Feed网址必须是http://或https://网址.")), QStringList());
    QCOMPARE(englishWords(QStringLiteral("robots.txt禁止所有爬虫抓取全站(&K)")), QStringList());
    QCOMPARE(englishWords(QStringLiteral("IndexNow密钥(&K):")), QStringList());
    // The line break cuts like any white space, so a system message put after a Chinese sentence
    // is still caught.
    QCOMPARE(englishWords(QStringLiteral("运行记录无法保存.\ncannot open the journal")),
             QStringList({"cannot", "open", "the", "journal"}));
    QCOMPARE(englishWords(QStringLiteral("Folder")), QStringList({"Folder"}));
    // Without the removal of quoted text this would give "key", "not" and "ours"; "a" is a single
    // letter.
    QCOMPARE(englishWords(QStringLiteral("密钥文件的内容是“a key, not ours”,不是密钥")),
             QStringList());
}

void DialogTextsTest::settingsPagesAndTheirRefusals() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("settingsPages"));
    auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
    // Both run modes are gone through, since the mode may change what the pages show, and each
    // page is made current because shownTexts skips the hidden ones.
    for (int index : {1, 0}) {
        mode->setCurrentIndex(index);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QVERIFY(allChinese(dialog, "the settings"));
        }
    }
    // Every box the site page refuses, each in the window's words.
    pages->setCurrentIndex(1);
    retype(dialog, "siteName", QStringLiteral("a\tb"));
    retype(dialog, "siteUrl", QStringLiteral("ftp://x/"));
    retype(dialog, "feedUrl", QStringLiteral("not a URL"));
    retype(dialog, "indexNowKey", QStringLiteral("short"));
    retype(dialog, "keyLocation", QStringLiteral("nowhere"));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("pageUrls"))->setPlainText("mailto:x");
    pages->setCurrentIndex(0);
    retype(dialog, "timeout", QStringLiteral("-1"));
    bool checked = false;
    // Set before the click, because the message box is modal and holds the click until it is
    // closed. The timer fires inside the box's own event loop and closes it.
    QTimer::singleShot(0, [&] {
        auto* refused = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(refused != nullptr);
        // Seven boxes were given bad values, so the refusal has seven lines with six breaks
        // between them: one refusal must not hide the others.
        QCOMPARE(refused->text().count(QLatin1Char('\n')), 6);
        checked = allChinese(refused, "the settings' refusal");
        refused->accept();
    });
    clickDialogButton(dialog, QDialogButtonBox::Ok);
    // A QVERIFY that fails in the lambda leaves the lambda alone, so the result is carried out in
    // `checked` and tested here.
    QTRY_VERIFY(checked);
    dialog->reject();
    fixture.window->close();
}

void DialogTextsTest::historyAndServices() {
    // One answer succeeds and one is a 404, so the run's rows hold both outcomes and the words for
    // each.
    LoopbackServer server({kAnswerOk, kNotFound});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/a?d=@#$@#$"), server.url("/b?d=@#$@#$")});
    // The command-line tool records a run in the fixture's database first; without it the dialogs
    // would open on empty lists and there would be little text to check.
    QCOMPARE(runTool({"--db", fixture.database().string(), "tool.example"}).code, 0);
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("运行记录(&H)...")));
    auto* history = waitForDialog<RunHistoryDialog>(fixture.window.get());
    QVERIFY(history != nullptr);
    // The list has to be filled before its texts are read, or the check would pass on an empty
    // table.
    QVERIFY(journalRead(history));
    QVERIFY(allChinese(history, "the run history"));
    QTest::mouseClick(history->findChild<QPushButton*>(QStringLiteral("showRun")), Qt::LeftButton);
    QDialog* rows = nullptr;
    // The rows dialog is a child of the history dialog, so it is read before that one closes.
    QTRY_VERIFY((rows = history->findChild<QDialog*>(QStringLiteral("runRowsDialog"))) != nullptr);
    QVERIFY(allChinese(rows, "a run's rows"));
    history->close();

    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("服务状态(&V)...")));
    auto* services = waitForDialog<ServicesDialog>(fixture.window.get());
    QVERIFY(services != nullptr);
    QVERIFY(journalRead(services));
    QVERIFY(allChinese(services, "the services"));
    services->close();
    fixture.window->close();
}

void DialogTextsTest::theFileDialog() {
    // Qt's own dialog, with a folder in it, as the user meets it on exporting.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir folder;
    // An entry is needed for the list to show a row; being a folder, it also puts the word for its
    // type in the list.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("导出")));
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        dialog->setDirectory(folder.path());
        // The file system model fills in the background, so wait for the row. The result is tested
        // after the dialog is closed: a QVERIFY failing here would leave the lambda with the modal
        // dialog still open, and the test would hang.
        const bool filled = QTest::qWaitFor([&] {
            const QTreeView* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            return view != nullptr && view->model()->rowCount(view->rootIndex()) > 0;
        });
        auto* details = dialog->findChild<QAbstractButton*>(QStringLiteral("detailModeButton"));
        if (details != nullptr) {
            // The column headers show in the detail view, not in the plain list.
            details->click();
        }
        const QTreeView* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QStringList listed;
        for (int column = 0; list != nullptr && column < list->model()->columnCount(); ++column) {
            // The model's top level is the file system's root, which is why addModelTexts does not
            // reach this folder. Its first row is taken below the view's root index instead.
            listed << list->model()->headerData(column, Qt::Horizontal).toString()
                   << list->model()->index(0, column, list->rootIndex()).data().toString();
        }
        QStringList english;
        for (const QString& text : listed) {
            english << englishWords(text);
        }
        checked = allChinese(dialog, "the file dialog");
        dialog->reject();
        QVERIFY(filled);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char(' '))));
    });
    // Blocks until the timer's lambda has rejected the dialog.
    askExportFile(nullptr);
    QVERIFY(checked);
}

void DialogTextsTest::theSiteCheckAndItsWarnings() {
    // One body serves for whatever address is asked: as a page it carries the noindex tag, and as
    // robots.txt it has the lines that forbid the whole site.
    const std::string body =
        "<html><meta name=\"robots\" content=\"noindex\"></html>\nUser-agent: *\nDisallow: /\n";
    const ServerScript answer{
        ServerStep::readHead(),
        ServerStep::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body),
        ServerStep::close()};
    // The answer closes its connection, so each request takes a script of its own; five are laid
    // in.
    LoopbackServer site(std::vector<ServerScript>(5, answer));
    {
        // The block ends before the window opens, so that the QSettings object is destroyed and
        // its values written by the time the window reads them.
        QSettings saved = savedSettings();
        saved.setValue("run/mode", "modern");
        saved.setValue("site/url", addressOf(site, "/"));
        saved.setValue("site/indexNowKey", "k1234567");
    }
    WindowFixture fixture;
    fixture.writeTemplates({"xmlrpc:http://127.0.0.1:1/rpc"});
    QVERIFY(fixture.open());
    QVERIFY(chooseFromListMenu(fixture.lv1(), QPoint(50, 50), QStringLiteral("站点检查(&K)...")));
    SiteCheckDialog* check = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (check = fixture.window->findChild<SiteCheckDialog*>()) != nullptr; }));
    // The warning appears after requests to the site have been answered, hence the longer wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        check->findChild<QLabel*>(QStringLiteral("siteCheckWarning"))->isVisible(), 10000);
    QVERIFY(allChinese(check, "the site check"));
    check->close();
    // The question before a run that announces it.
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE_WITH_TIMEOUT(shownBoxesNamed("siteForbidsIndexing").size(), 1, 10000);
    QMessageBox* ask = shownBoxesNamed("siteForbidsIndexing").first();
    QVERIFY(allChinese(ask, "the question before announcing"));
    ask->reject();
    // Refusing the question gives the run up; the button coming back shows the window is ready
    // again before it is closed.
    QTRY_VERIFY(fixture.button1()->isEnabled());
    fixture.window->close();
}

void DialogTextsTest::theJournalWarning() {
    // A file where the journal's folder goes: the journal cannot be opened.
    const std::filesystem::path journal = journalFile();
    {
        // Opening for writing creates the file, and a folder of the same name can then not be
        // made.
        QFile blocker(QString::fromStdString(journal.parent_path().string()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LoopbackServer server({kAnswerOk});
    WindowFixture fixture;
    fixture.writeTemplates({server.url("/?d=@#$@#$")});
    QVERIFY(fixture.open());
    fixture.submit(QStringLiteral("example.com"));
    QTRY_COMPARE(journalWarnings().size(), 1);
    QMessageBox* warning = journalWarnings().first();
    // The box may show no English, though its detail may: allChinese does not read detailedText().
    QVERIFY(allChinese(warning, "the journal's warning"));
    // The core's own words are there for whoever opens the detail.
    QVERIFY(!warning->detailedText().isEmpty());
    // The run still completes without its journal, so the warning must not stop it.
    QTRY_COMPARE(completionMessages().size(), 1);
    fixture.window->close();
}

QTEST_MAIN(DialogTextsTest)
#include "dialog_texts_test.moc"
