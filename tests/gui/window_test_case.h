// The ground every window test stands on: the window's Chinese, the user's settings and journal
// in folders of the test's own, and a stand-in for the desktop's browser.
#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

namespace window_test {

// Stands in for the desktop's browser: records every address handed to it.
class AddressRecorder : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A window test derives from this; its test functions start from the default settings and an
// empty journal, and whatever they open reaches browser_ instead of a browser.
class WindowTestCase : public QObject {
    Q_OBJECT

  public:
    // Qt WebEngine needs this before the application object exists.
    static void initMain();

  private slots:
    void initTestCase();
    void init();
    void cleanup();

  protected:
    AddressRecorder browser_;

  private:
    // The user's configuration during the tests: never the real one.
    QTemporaryDir configuration_;
    // The user's journal of runs ($XDG_STATE_HOME), new for each test.
    std::unique_ptr<QTemporaryDir> state_;
};

}  // namespace window_test
