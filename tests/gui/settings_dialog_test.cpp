// 运行设置: its defaults, what it saves and refuses, the boxes each mode takes, and the mode the
// window then shows.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QTest>

#include "submit/run_settings.h"
#include "ui/main_window/U_Main.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/settings_dialog.h"
#include "window_fixture.h"
#include "window_test_case.h"

using namespace linkcaster;
using namespace linkcaster::ui;
using namespace window_test;

namespace {
// The mode box's items: each mode's name with what it is.
const QString kExactChoice = QStringLiteral("精确模式(逐个发送,格式固定,不跟随跳转)");
const QString kModernChoice = QStringLiteral("现代模式(同时发送多个,支持https和跳转)");
}  // namespace

class SettingsDialogTest : public WindowTestCase {
    Q_OBJECT

  private slots:
    void settingsPersist();
    void settingsRefused_data();
    void settingsRefused();
    void modeShownBeforeTheFirstRun();
    void settingsFollowTheMode();
};

void SettingsDialogTest::settingsPersist() {
    QStringList texts;
    {
        WindowFixture fixture;
        fixture.writeTemplates({});
        QVERIFY(fixture.open());
        RunSettingsDialog* dialog = fixture.openSettings();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("运行设置"));
        QCOMPARE(buttonTexts(dialog->findChild<QDialogButtonBox*>()->buttons()),
                 QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));
        // The defaults, as the user first sees them.
        auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
        QCOMPARE(mode->currentText(), kExactChoice);
        QCOMPARE(boxText(dialog, "inFlight"), QStringLiteral("8"));
        QCOMPARE(boxText(dialog, "maxRedirects"), QStringLiteral("5"));
        QCOMPARE(boxText(dialog, "timeout"), QStringLiteral("10000"));
        QCOMPARE(boxText(dialog, "userAgent"),
                 QString::fromStdString(RunSettings::defaultUserAgent()));
        auto* proxy = dialog->findChild<QComboBox*>(QStringLiteral("proxy"));
        QCOMPARE(proxy->currentText(), QStringLiteral("环境变量"));
        // The per-host default follows requests at once; the journal leaves nothing out.
        QCOMPARE(boxText(dialog, "perHost"), QString());
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("perHost"))->placeholderText(),
                 QStringLiteral("2"));
        QCOMPARE(boxText(dialog, "quarantineAfter"), QString());
        QCOMPARE(boxText(dialog, "cooldown"), QString());

        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Down);
        QCOMPARE(mode->currentText(), kModernChoice);
        retype(dialog, "inFlight", QStringLiteral("64"));
        retype(dialog, "maxRedirects", QStringLiteral("0"));
        retype(dialog, "timeout", QStringLiteral("2500"));
        retype(dialog, "userAgent", QStringLiteral("探测/1.0 (test)"));
        retype(dialog, "perHost", QStringLiteral("3"));
        retype(dialog, "quarantineAfter", QStringLiteral("4"));
        retype(dialog, "cooldown", QStringLiteral("30"));
        proxy->setFocus();
        proxy->lineEdit()->selectAll();
        QTest::keyClicks(proxy->lineEdit(), QStringLiteral("socks5://127.0.0.1:1080"));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        QTRY_VERIFY(shownSettingsDialog() == nullptr);
        fixture.window->close();
    }
    {
        const QSettings saved = savedSettings();
        QCOMPARE(saved.value("run/mode").toString(), QStringLiteral("modern"));
        QCOMPARE(saved.value("run/inFlight").toInt(), 64);
        QCOMPARE(saved.value("run/maxRedirects").toInt(), 0);
        QCOMPARE(saved.value("run/timeoutMs").toInt(), 2500);
        QCOMPARE(saved.value("run/userAgent").toString(), QStringLiteral("探测/1.0 (test)"));
        QCOMPARE(saved.value("run/proxy").toString(), QStringLiteral("socks5://127.0.0.1:1080"));
        QCOMPARE(saved.value("run/perHost").toInt(), 3);
        QCOMPARE(saved.value("journal/quarantineAfter").toInt(), 4);
        QCOMPARE(saved.value("journal/cooldownMinutes").toInt(), 30);
    }
    // A new window shows them; Cancel keeps them as they were.
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("runMode"))->currentText(),
             kModernChoice);
    QCOMPARE(boxText(dialog, "inFlight"), QStringLiteral("64"));
    QCOMPARE(boxText(dialog, "maxRedirects"), QStringLiteral("0"));
    QCOMPARE(boxText(dialog, "timeout"), QStringLiteral("2500"));
    QCOMPARE(boxText(dialog, "userAgent"), QStringLiteral("探测/1.0 (test)"));
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("proxy"))->currentText(),
             QStringLiteral("socks5://127.0.0.1:1080"));
    QCOMPARE(boxText(dialog, "perHost"), QStringLiteral("3"));
    QCOMPARE(boxText(dialog, "quarantineAfter"), QStringLiteral("4"));
    QCOMPARE(boxText(dialog, "cooldown"), QStringLiteral("30"));
    retype(dialog, "inFlight", QStringLiteral("3"));
    clickDialogButton(dialog, QDialogButtonBox::Cancel);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(savedSettings().value("run/inFlight").toInt(), 64);
    fixture.window->close();
}

void SettingsDialogTest::settingsRefused_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    const QString inFlight = QStringLiteral("同时请求数必须是1到256之间的整数.");
    const QString redirects = QStringLiteral("最多跳转次数必须是0到50之间的整数.");
    const QString timeout = QStringLiteral("超时必须是大于0的整数(毫秒).");
    QTest::newRow("no request in flight") << "inFlight"
                                          << "0" << inFlight;
    QTest::newRow("257 in flight") << "inFlight"
                                   << "257" << inFlight;
    QTest::newRow("in flight not a number") << "inFlight"
                                            << "eight" << inFlight;
    QTest::newRow("in flight empty") << "inFlight"
                                     << "" << inFlight;
    QTest::newRow("negative redirects") << "maxRedirects"
                                        << "-1" << redirects;
    QTest::newRow("51 redirects") << "maxRedirects"
                                  << "51" << redirects;
    QTest::newRow("no time-out") << "timeout"
                                 << "0" << timeout;
    QTest::newRow("time-out with a fraction") << "timeout"
                                              << "1.5" << timeout;
    QTest::newRow("time-out beyond an int") << "timeout"
                                            << "99999999999" << timeout;
    const QString perHost = QStringLiteral("每主机请求数必须留空,或是1到同时请求数之间的整数.");
    QTest::newRow("no request to a host") << "perHost"
                                          << "0" << perHost;
    QTest::newRow("more to a host than at once") << "perHost"
                                                 << "9" << perHost;
    QTest::newRow("quarantine after no run")
        << "quarantineAfter"
        << "0" << QStringLiteral("隔离失效服务的次数必须留空,或是1到1000之间的整数.");
    QTest::newRow("cooldown not a number")
        << "cooldown"
        << "ten" << QStringLiteral("冷却时间必须留空,或是1到525600之间的整数分钟.");
}

void SettingsDialogTest::settingsRefused() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    RunSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The modern mode, which takes every box.
    auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("runMode"));
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    retype(&dialog, box.toLatin1().constData(), typed);
    ModalBoxAnswerer answerer;
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].caption, QStringLiteral("提示"));
    QCOMPARE(answerer.seen[0].text, problem);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    // The dialog stays, and nothing is saved.
    QVERIFY(dialog.isVisible());
    QVERIFY(savedSettings().allKeys().isEmpty());

    // Values that a file edited by hand holds and the core refuses are the defaults again.
    {
        QSettings saved = savedSettings();
        saved.setValue("run/mode", "fast");
        saved.setValue("run/" + (box == "timeout" ? QStringLiteral("timeoutMs") : box), typed);
    }
    const RunSettings loaded = loadRunSettings();
    const RunSettings defaults;
    QCOMPARE(loaded.mode, defaults.mode);
    QCOMPARE(loaded.inFlight, defaults.inFlight);
    QCOMPARE(loaded.maxRedirects, defaults.maxRedirects);
    QCOMPARE(loaded.timeout, defaults.timeout);
}

void SettingsDialogTest::modeShownBeforeTheFirstRun() {
    WindowFixture fixture;
    fixture.writeTemplates({});
    QVERIFY(fixture.open());
    auto* label = fixture.find<QLabel>("lblMode");
    QVERIFY(label->isVisible());
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:精确模式"));
    // Beside the fixed controls, on none of them.
    for (QWidget* control : fixture.find<QGroupBox>("grp1")->findChildren<QWidget*>()) {
        QVERIFY2(control == label || !control->geometry().intersects(label->geometry()),
                 qPrintable(control->objectName()));
    }

    // Saving another mode shows it at once.
    RunSettingsDialog* dialog = fixture.openSettings();
    QVERIFY(dialog != nullptr);
    auto* mode = dialog->findChild<QComboBox*>(QStringLiteral("runMode"));
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:精确模式"));
    clickDialogButton(dialog, QDialogButtonBox::Ok);
    QTRY_VERIFY(shownSettingsDialog() == nullptr);
    QCOMPARE(accessibleName(label), QStringLiteral("运行方式:现代模式"));
    fixture.window->close();

    // A new window starts with the saved mode.
    WindowFixture again;
    again.writeTemplates({});
    again.build();
    QCOMPARE(again.find<QLabel>("lblMode")->text(), QStringLiteral("运行方式:现代模式"));
}

void SettingsDialogTest::settingsFollowTheMode() {
    RunSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("runMode"));
    auto* explanation = dialog.findChild<QLabel*>(QStringLiteral("runModeExplanation"));
    const auto usable = [&](const char* box) {
        return !accessiblyDisabled(dialog.findChild<QLineEdit*>(QLatin1String(box)));
    };
    // The exact run takes only the time-out, and the dialog says what it cannot do.
    QCOMPARE(accessibleName(explanation),
             QStringLiteral("逐个发出请求,请求的格式固定不变;不支持https,也不跟随跳转."));
    QVERIFY(usable("timeout"));
    QVERIFY(!usable("inFlight"));
    QVERIFY(!usable("maxRedirects"));
    QVERIFY(!usable("userAgent"));

    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(mode->currentText(), kModernChoice);
    QCOMPARE(accessibleName(explanation), QStringLiteral("支持https和跳转,同时发出多个请求."));
    for (const char* box : {"timeout", "inFlight", "maxRedirects", "userAgent"}) {
        QVERIFY2(usable(box), box);
    }
    QTest::keyClick(mode, Qt::Key_Up);
    QVERIFY(!usable("inFlight"));
}

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
