#include "ui/main_window/site_settings_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "announce/indexnow.h"
#include "announce/site.h"
#include "ui/main_window/key_file_buttons.h"

namespace linkcaster::ui {

namespace {

QLineEdit* siteBox(const char* name, const std::string& text, const QString& placeholder,
                   QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Blanks around a pasted value are dropped, and a box holding nothing but blanks counts as empty.
std::string trimmed(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

QPlainTextEdit* linesBox(const char* name, const std::vector<std::string>& lines,
                         const QString& placeholder, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    QStringList texts;
    for (const auto& line : lines) {
        texts << QString::fromStdString(line);
    }
    edit->setPlainText(texts.join(QLatin1Char('\n')));
    return edit;
}

std::vector<std::string> linesOf(const QPlainTextEdit* edit) {
    std::vector<std::string> lines;
    for (const QString& line : edit->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines.push_back(line.trimmed().toStdString());
        }
    }
    return lines;
}

// Whether the core finds a problem in a site that has only what `fill` sets.
template <typename Fill>
bool refused(Fill fill) {
    announce::Site alone;
    fill(alone);
    return !announce::siteProblems(alone).empty();
}

}  // namespace

SitePage::SitePage(const RunSettings& loaded, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sitePage"));
    const announce::Site& site = loaded.site;
    name_ = siteBox("siteName", site.name, tr("the domain"), this);
    url_ = siteBox("siteUrl", site.url, tr("http://domain/"), this);
    feed_ = siteBox("feedUrl", site.feed, tr("none"), this);
    key_ = siteBox("indexNowKey", site.indexNowKey, tr("none"), this);
    keyLocation_ = siteBox("keyLocation", site.keyLocation, tr("site URL/key.txt"), this);
    urls_ = linesBox("pageUrls", site.urls.all(), tr("the site URL"), this);
    sitemaps_ = linesBox("sitemaps", site.sitemaps,
                         tr("those robots.txt names, else site URL/sitemap.xml"), this);
    onlyChanged_ = new QCheckBox(tr("Submit only &changed pages"), this);
    onlyChanged_->setObjectName(QStringLiteral("onlyChanged"));
    onlyChanged_->setChecked(!loaded.announceAll);
    skipKeyCheck_ = new QCheckBox(tr("&Skip the key file check before posting"), this);
    skipKeyCheck_->setObjectName(QStringLiteral("skipKeyCheck"));
    skipKeyCheck_->setChecked(loaded.skipKeyCheck);

    feed_->setToolTip(tr("websub: templates need it; XML-RPC pings name it."));
    key_->setToolTip(tr("8 to 128 of a-z, A-Z, 0-9 and -; indexnow: templates need it."));
    urls_->setToolTip(tr("The pages announced through IndexNow, one a line."));

    auto* form = new QFormLayout(this);
    form->addRow(tr("Site &name:"), name_);
    form->addRow(tr("Site &URL:"), url_);
    form->addRow(tr("&Feed URL:"), feed_);
    form->addRow(tr("IndexNow &key:"), key_);
    form->addRow(QString(), new KeyFileButtons(key_, this));
    form->addRow(tr("Key &location:"), keyLocation_);
    form->addRow(tr("&Pages:"), urls_);
    form->addRow(tr("Site&maps:"), sitemaps_);
    form->addRow(QString(), onlyChanged_);
    form->addRow(QString(), skipKeyCheck_);
}

QStringList SitePage::siteProblemTexts(const announce::Site& site) {
    // The core judges each box on its own, so each problem is told in the window's words.
    QStringList problems;
    if (refused([&](announce::Site& s) { s.name = site.name; })) {
        problems << tr("The site name must be one line without control characters.");
    }
    const std::pair<const std::string*, QString> urls[] = {
        {&site.url, tr("The site URL must be an http:// or https:// address.")},
        {&site.feed, tr("The feed URL must be an http:// or https:// address.")},
    };
    for (const auto& [url, problem] : urls) {
        if (refused([&](announce::Site& s) { s.url = *url; })) {
            problems << problem;
        }
    }
    if (refused([&](announce::Site& s) { s.indexNowKey = site.indexNowKey; })) {
        problems << tr("The IndexNow key must be %1 to %2 characters of a-z, A-Z, 0-9 and -.")
                        .arg(announce::kMinKeyLength)
                        .arg(announce::kMaxKeyLength);
    }
    if (!site.keyLocation.empty()) {
        if (refused([&](announce::Site& s) {
                s.keyLocation = site.keyLocation;
                s.indexNowKey = std::string(announce::kMinKeyLength, 'k');
            })) {
            problems << tr("The key location must be an http:// or https:// address.");
        } else if (site.indexNowKey.empty()) {
            problems << tr("A key location needs an IndexNow key.");
        }
    }
    for (const std::string& url : site.urls) {
        if (refused([&](announce::Site& s) { s.urls = {url}; })) {
            problems << tr("The page %1 is not an http:// or https:// address.")
                            .arg(QString::fromStdString(url));
            break;
        }
    }
    for (const std::string& url : site.sitemaps) {
        if (refused([&](announce::Site& s) { s.sitemaps = {url}; })) {
            problems << tr("The sitemap %1 is not an http:// or https:// address.")
                            .arg(QString::fromStdString(url));
            break;
        }
    }
    // A rule the boxes above do not know of still counts, in the core's own words.
    if (problems.isEmpty()) {
        for (const std::string& problem : announce::siteProblems(site)) {
            problems << QString::fromStdString(problem);
        }
    }
    return problems;
}

void SitePage::takeInto(RunSettings& settings, QStringList& problems) const {
    announce::Site site;
    site.name = trimmed(name_);
    site.url = trimmed(url_);
    site.feed = trimmed(feed_);
    site.indexNowKey = trimmed(key_);
    site.keyLocation = trimmed(keyLocation_);
    site.urls = linesOf(urls_);
    site.sitemaps = linesOf(sitemaps_);
    problems << siteProblemTexts(site);
    settings.site = std::move(site);
    settings.skipKeyCheck = skipKeyCheck_->isChecked();
    settings.announceAll = !onlyChanged_->isChecked();
}

}  // namespace linkcaster::ui
