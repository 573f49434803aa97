#include "ui/main_window/site_settings_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "announce/site.h"

namespace linkcaster::ui {

namespace {

QLineEdit* siteBox(const char* name, const std::string& text, const QString& placeholder,
                   QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

std::string trimmed(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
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
    urls_ = new QPlainTextEdit(this);
    urls_->setObjectName(QStringLiteral("pageUrls"));
    urls_->setPlaceholderText(tr("the site URL"));
    QStringList lines;
    for (const auto& url : site.urls) {
        lines << QString::fromStdString(url);
    }
    urls_->setPlainText(lines.join(QLatin1Char('\n')));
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
    form->addRow(tr("Key &location:"), keyLocation_);
    form->addRow(tr("&Pages:"), urls_);
    form->addRow(QString(), skipKeyCheck_);
}

void SitePage::takeInto(RunSettings& settings, QStringList& problems) const {
    announce::Site site;
    site.name = trimmed(name_);
    site.url = trimmed(url_);
    site.feed = trimmed(feed_);
    site.indexNowKey = trimmed(key_);
    site.keyLocation = trimmed(keyLocation_);
    std::vector<std::string> urls;
    for (const QString& line : urls_->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            urls.push_back(line.trimmed().toStdString());
        }
    }
    site.urls = std::move(urls);
    for (const std::string& problem : announce::siteProblems(site)) {
        problems << QString::fromStdString(problem);
    }
    settings.site = std::move(site);
    settings.skipKeyCheck = skipKeyCheck_->isChecked();
}

}  // namespace linkcaster::ui
