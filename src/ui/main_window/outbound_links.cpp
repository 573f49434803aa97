/*
 * Builds the maker's addresses from the host and passes web addresses to the desktop.
 * openWebAddress asks isWebAddress first, and both parse through asUrl, so the address tested is
 * read the same way as the one opened.
 */
#include "ui/main_window/outbound_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace linkcaster::ui {

namespace {
QUrl asUrl(const QString& address) {
    return QUrl(address, QUrl::TolerantMode);
}
}  // namespace

QString MakerSite::siteAddress() const {
    return QStringLiteral("http://") + host;
}

QString MakerSite::updateCheckAddress() const {
    return siteAddress() + QStringLiteral("?seo");
}

QString MakerSite::helpAddress() const {
    return siteAddress() + QStringLiteral("/article/58.html");
}

QString MakerSite::embeddedPageAddress() const {
    return siteAddress() + QStringLiteral("/Varsk/seo10.html");
}

bool isWebAddress(const QString& address) {
    // The text before the first ':' decides, so blanks or anything else before the scheme
    // make it no web address at all.
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // -1 means no colon at all, 0 an empty scheme, as in ":80".
    if (colon <= 0) {
        return false;
    }
    const QStringView scheme = QStringView(address).left(colon);
    // The whole scheme is compared: "HTTP" passes, "file" and "httpx" do not.
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    return asUrl(address).isValid();
}

void openWebAddress(const QString& address) {
    if (isWebAddress(address)) {
        QDesktopServices::openUrl(asUrl(address));
    }
}

}  // namespace linkcaster::ui
