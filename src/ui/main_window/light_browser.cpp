/*
 * Fetches a page on a worker thread and shows it as rich text. load numbers the request and starts
 * a jthread that runs fetchPage; the result is queued back to the widget's thread, where showPage
 * drops it if a later load has begun, else decodes and displays it. The worker gets copies of the
 * address, user agent and load number, so address_ and loads_ need no lock. decodePage turns the
 * body into text, on Windows with the system's converter for Chinese charsets.
 */
#include "ui/main_window/light_browser.h"

#include <QByteArray>
#include <QStringDecoder>

#ifdef _WIN32
#include <windows.h>
#endif

#include "submit/run_settings.h"

namespace linkcaster::ui {

namespace {

// The charset named by a Content-Type's parameter, lower case and unquoted; empty for none.
QByteArray charsetOf(const std::string& contentType) {
    const QByteArray type = QByteArray::fromStdString(contentType).toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at < 0) {
        return {};
    }
    // Skips the 8 characters of "charset=". For text/html; Charset="GBK"; x=1 the steps leave
    // "gbk"; x=1, then "gbk" in its quotes, then the bare gbk.
    QByteArray name = type.mid(at + 8);
    const qsizetype end = name.indexOf(';');
    if (end >= 0) {
        name.truncate(end);
    }
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
        name = name.mid(1, name.size() - 2);
    }
    return name;
}

#ifdef _WIN32
// Windows' code pages for the Chinese charsets, which a Qt without ICU cannot read.
UINT windowsCodePage(const QByteArray& charset) {
    if (charset == "gb18030") {
        return 54936;
    }
    if (charset == "gbk" || charset == "gb2312" || charset == "x-gbk" || charset == "cp936") {
        return 936;
    }
    return 0;
}

QString fromCodePage(UINT codePage, const std::string& body) {
    const int size = static_cast<int>(body.size());
    // With no output buffer the call returns just the length needed, in UTF-16 units; the second
    // call fills a string of that size. An empty body yields 0 and so an empty text.
    const int length = MultiByteToWideChar(codePage, 0, body.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, body.data(), size, wide.data(), length);
    return QString::fromStdWString(wide);
}
#endif

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

QString decodePage(const std::string& body, const std::string& contentType) {
    const QByteArray bytes = QByteArray::fromStdString(body);
    QByteArray charset = charsetOf(contentType);
#ifdef _WIN32
    if (const UINT codePage = windowsCodePage(charset)) {
        return fromCodePage(codePage, body);
    }
#endif
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // A charset name Qt does not know is passed over, and the page's own bytes decide below.
        if (decoder.isValid()) {
            return decoder.decode(bytes);
        }
    }
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
#ifdef _WIN32
    if (!decoder.isValid()) {
        // Named by the page's <meta>, which Qt could not read.
        const qsizetype at = bytes.left(1024).toLower().indexOf("charset=");
        if (at >= 0) {
            QByteArray name = bytes.mid(at + 8, 16).toLower();
            qsizetype end = 0;
            while (end < name.size() && (QChar::isLetterOrNumber(name[end]) || name[end] == '-')) {
                ++end;
            }
            if (const UINT codePage = windowsCodePage(name.left(end))) {
                return fromCodePage(codePage, body);
            }
        }
    }
#endif
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }
    return decoder.decode(bytes);
}

LightBrowser::LightBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Keeps QTextBrowser from navigating by itself; anchorClicked is still emitted, and relative
    // links are resolved against the page's address.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { emit linkActivated(address_.resolved(link)); });
}

LightBrowser::~LightBrowser() = default;

void LightBrowser::load(const QUrl& address) {
    address_ = address;
    const std::uint64_t load = ++loads_;
    const std::string text = address.toString(QUrl::FullyEncoded).toStdString();
    const std::string userAgent = RunSettings::defaultUserAgent();
    // The load before, if any, is stopped and waited for here.
    fetch_ = std::jthread([this, load, text, userAgent](std::stop_token stop) {
        auto page = std::make_shared<const FetchedPage>(fetchPage(text, userAgent, stop));
        if (!stop.stop_requested()) {
            // setHtml has to run on the widget's thread, so the page is posted there; with `this`
            // as context the call is dropped if the widget is gone.
            QMetaObject::invokeMethod(
                this, [this, load, page] { showPage(load, *page); }, Qt::QueuedConnection);
        }
    });
}

void LightBrowser::showPage(std::uint64_t load, const FetchedPage& page) {
    // A fetch may have queued its page just before it was stopped: if the page of load 1 arrives
    // when loads_ is 2, it is discarded.
    if (load != loads_) {
        return;  // a later load has begun
    }
    if (page.ok) {
        if (!page.finalAddress.empty()) {
            address_ = QUrl(QString::fromStdString(page.finalAddress));
        }
        setHtml(decodePage(page.body, page.contentType));
    } else {
        // Address and error are escaped, since setHtml would read a "<" in them as markup.
        setHtml(QStringLiteral("<p><b>%1</b></p><p>%2</p><p>%3</p>")
                    .arg(escaped(tr("This page cannot be shown.")), escaped(address_.toString()),
                         escaped(QString::fromStdString(page.error))));
    }
    emit loadFinished(page.ok);
}

// The empty result replaces the base class's own search for the name among local files.
QVariant LightBrowser::loadResource(int, const QUrl&) {
    return {};  // images, style sheets: the light view shows the page's text alone
}

}  // namespace linkcaster::ui
