#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <QTextBrowser>
#include <QUrl>

#include "ui/main_window/page_fetch.h"

namespace linkcaster::ui {

// The browser pane of a build without Qt WebEngine (mingw-w64): fetches a page off the UI thread
// and shows its HTML as Qt's rich text draws it, or the words of a failed load. It loads nothing
// else (no images, styles or scripts) and follows no link itself: a clicked link is handed on.
class LightBrowser final : public QTextBrowser {
    Q_OBJECT

  public:
    explicit LightBrowser(QWidget* parent = nullptr);
    // Stops the fetch under way and waits for it (about a second at most).
    ~LightBrowser() override;

    // Starts showing `address` in place of whatever load is under way; returns at once.
    void load(const QUrl& address);
    // The page shown or being loaded: after redirects once it has come.
    QUrl url() const { return address_; }

  signals:
    // A load has ended: with the page shown, or with its failure.
    void loadFinished(bool ok);
    // A link of the page was clicked; `address` is absolute.
    void linkActivated(const QUrl& address);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    void showPage(std::uint64_t load, const FetchedPage& page);

    QUrl address_;
    std::uint64_t loads_ = 0;
    // Last: stopped and joined before anything it reports to goes.
    std::jthread fetch_;
};

// A page's text: decoded by the charset its Content-Type names, else by its own <meta> or byte
// order mark, else as UTF-8; bytes the charset cannot read become U+FFFD.
QString decodePage(const std::string& body, const std::string& contentType);

}  // namespace linkcaster::ui
