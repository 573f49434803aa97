/*
 * Keeps the run settings, the journal rules and two on/off switches in one INI file. Each load or
 * save opens its own QSettings object, so nothing is held between calls. Loading run settings
 * starts from a default RunSettings and lays the stored values over it one at a time; a value
 * stays if the settings as a whole still pass settingsProblems, so the order of the reads matters.
 * Saving writes the keys and then syncs, which turns a failed write into an exception.
 */
#include "ui/main_window/run_settings_store.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include "submit/service_health.h"

namespace linkcaster::ui {

namespace {

constexpr char kModeKey[] = "run/mode";
constexpr char kInFlightKey[] = "run/inFlight";
constexpr char kRedirectsKey[] = "run/maxRedirects";
constexpr char kTimeoutKey[] = "run/timeoutMs";
constexpr char kUserAgentKey[] = "run/userAgent";
constexpr char kProxyKey[] = "run/proxy";
constexpr char kPerHostKey[] = "run/perHost";
constexpr char kVerifyKey[] = "verify/afterSubmit";
constexpr char kBrowserCheckKey[] = "verify/withBrowser";
constexpr char kQuarantineKey[] = "journal/quarantineAfter";
constexpr char kCooldownKey[] = "journal/cooldownMinutes";
// The site the announcing templates speak of; an empty value is the run's default.
constexpr char kSiteNameKey[] = "site/name";
constexpr char kSiteUrlKey[] = "site/url";
constexpr char kSiteFeedKey[] = "site/feed";
constexpr char kSiteKeyKey[] = "site/indexNowKey";
constexpr char kSiteKeyLocationKey[] = "site/keyLocation";
constexpr char kSiteUrlsKey[] = "site/urls";
constexpr char kSiteSkipKeyCheckKey[] = "site/skipKeyCheck";
constexpr char kSiteSitemapsKey[] = "site/sitemaps";
constexpr char kSiteOnlyChangedKey[] = "site/onlyChanged";  // true unless unticked

// INI everywhere, so the file is the same on every system and a test can move it with setPath.
QSettings openStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

// Sets one field through `apply` when the stored value reads as what the field needs and the
// core accepts it; otherwise the field keeps its default.
template <typename Apply>
void loadField(RunSettings& settings, const QVariant& stored, Apply apply) {
    // A key that is not in the file comes back as an invalid QVariant, which leaves the default in
    // place.
    if (!stored.isValid()) {
        return;
    }
    // `apply` works on a copy, because it may write to its field and then fail: readInt leaves 0
    // behind for unreadable text. The check sees the whole candidate, so a field is judged
    // together with those accepted before it.
    RunSettings candidate = settings;
    if (apply(candidate, stored) && settingsProblems(candidate).empty()) {
        settings = std::move(candidate);
    }
}

bool readInt(const QVariant& value, int& out) {
    bool ok = false;
    // Goes through text, which is how an INI file hands numbers back. " 12 " reads as 12; "12x",
    // an empty text or a number too large for an int gives false and puts 0 in `out`, so callers
    // must look at the result first.
    out = value.toString().trimmed().toInt(&ok);
    return ok;
}

// A whole number from `low` to `high` stored under `key`, or nullopt.
std::optional<int> storedNumber(const QSettings& store, const char* key, int low, int high) {
    int value = 0;
    // A missing key needs no case of its own: its text is empty, readInt refuses it and the answer
    // is nullopt.
    if (!readInt(store.value(QLatin1String(key)), value) || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Sets `key` to `value`, or takes it away when there is none.
void storeNumber(QSettings& store, const char* key, std::optional<int> value) {
    if (value) {
        store.setValue(QLatin1String(key), *value);
    } else {
        // The entry is removed rather than left with its old number, which the next load would
        // otherwise bring back.
        store.remove(QLatin1String(key));
    }
}

void syncOrThrow(QSettings& store) {
    // setValue changes the values in memory; writing the file happens here, so the status tells of
    // a failed write only after this call.
    store.sync();
    if (store.status() != QSettings::NoError) {
        throw std::runtime_error(
            QCoreApplication::translate("RunSettingsStore", "Could not save the settings to '%1'")
                .arg(store.fileName())
                .toStdString());
    }
}

}  // namespace

RunSettings loadRunSettings() {
    const QSettings store = openStore();
    RunSettings settings;
    loadField(settings, store.value(QLatin1String(kModeKey)),
              [](RunSettings& s, const QVariant& v) {
                  const auto mode = engineModeFromName(v.toString().toStdString());
                  // An unknown name keeps the mode as it was, and the false returned below drops
                  // the candidate in any case.
                  s.mode = mode.value_or(s.mode);
                  return mode.has_value();
              });
    loadField(settings, store.value(QLatin1String(kInFlightKey)),
              [](RunSettings& s, const QVariant& v) { return readInt(v, s.inFlight); });
    loadField(settings, store.value(QLatin1String(kRedirectsKey)),
              [](RunSettings& s, const QVariant& v) { return readInt(v, s.maxRedirects); });
    loadField(settings, store.value(QLatin1String(kTimeoutKey)),
              [](RunSettings& s, const QVariant& v) {
                  int ms = 0;
                  const bool read = readInt(v, ms);
                  // Set even when the text could not be read; loadField then throws the candidate
                  // away because `read` is false.
                  s.timeout = std::chrono::milliseconds(ms);
                  return read;
              });
    loadField(settings, store.value(QLatin1String(kUserAgentKey)),
              [](RunSettings& s, const QVariant& v) {
                  // Any text is taken at this point. Whether it may serve as a User-Agent is left
                  // to settingsProblems in loadField.
                  s.userAgent = v.toString().toStdString();
                  return true;
              });
    loadField(settings, store.value(QLatin1String(kProxyKey)),
              [](RunSettings& s, const QVariant& v) {
                  // Reads back the single text that proxySpelling made of the proxy settings in
                  // saveRunSettings.
                  setProxyFromSpelling(s, v.toString().toStdString());
                  return true;
              });
    // Read after the requests in flight, since the settings dialog gives that number as the upper
    // bound here. With 5 in flight stored, a stored 8 is then judged against 5 and not against the
    // default.
    loadField(settings, store.value(QLatin1String(kPerHostKey)),
              [](RunSettings& s, const QVariant& v) {
                  int n = 0;
                  const bool read = readInt(v, n);
                  s.perHost = n;
                  return read;
              });
    // Pairs each key with the member it fills, so that the plain texts of the site share one
    // loader. Each goes through loadField by itself: refusing one does not undo those already
    // taken.
    const std::pair<const char*, std::string announce::Site::*> siteTexts[] = {
        {kSiteNameKey, &announce::Site::name},
        {kSiteUrlKey, &announce::Site::url},
        {kSiteFeedKey, &announce::Site::feed},
        {kSiteKeyKey, &announce::Site::indexNowKey},
        {kSiteKeyLocationKey, &announce::Site::keyLocation},
    };
    for (const auto& [key, field] : siteTexts) {
        loadField(settings, store.value(QLatin1String(key)),
                  [field](RunSettings& s, const QVariant& v) {
                      s.site.*field = v.toString().toStdString();
                      return true;
                  });
    }
    loadField(settings, store.value(QLatin1String(kSiteUrlsKey)),
              [](RunSettings& s, const QVariant& v) {
                  std::vector<std::string> urls;
                  // A list of one may come back from an INI file as a plain string; toStringList
                  // makes a list of one of that too.
                  for (const QString& url : v.toStringList()) {
                      urls.push_back(url.toStdString());
                  }
                  s.site.urls = std::move(urls);
                  return true;
              });
    loadField(settings, store.value(QLatin1String(kSiteSkipKeyCheckKey)),
              [](RunSettings& s, const QVariant& v) {
                  s.skipKeyCheck = v.toBool();
                  return true;
              });
    loadField(settings, store.value(QLatin1String(kSiteSitemapsKey)),
              [](RunSettings& s, const QVariant& v) {
                  for (const QString& url : v.toStringList()) {
                      // Added on the candidate, so the list is taken or refused as a whole: one
                      // entry that settingsProblems refuses drops them all.
                      s.site.sitemaps.push_back(url.toStdString());
                  }
                  return true;
              });
    loadField(settings, store.value(QLatin1String(kSiteOnlyChangedKey)),
              [](RunSettings& s, const QVariant& v) {
                  // Stored the other way round from the field: false in the file means announceAll
                  // is true. saveRunSettings turns it back in the same way.
                  s.announceAll = !v.toBool();
                  return true;
              });
    return settings;
}

// Writes the values as they are, without a check. One that settingsProblems refuses would reach
// the file and then be passed over by the next load, so the caller's check has to come first.
void saveRunSettings(const RunSettings& settings) {
    QSettings store = openStore();
    const std::string_view mode = engineModeName(settings.mode);
    // The size goes along because a string_view need not end in a null character.
    store.setValue(QLatin1String(kModeKey),
                   QString::fromLatin1(mode.data(), static_cast<qsizetype>(mode.size())));
    store.setValue(QLatin1String(kInFlightKey), settings.inFlight);
    store.setValue(QLatin1String(kRedirectsKey), settings.maxRedirects);
    // The cast gives QVariant one fixed type, whatever integer the duration counts in. The number
    // is read back as an int, so a larger one would load as the default.
    store.setValue(QLatin1String(kTimeoutKey), static_cast<qlonglong>(settings.timeout.count()));
    store.setValue(QLatin1String(kUserAgentKey), QString::fromStdString(settings.userAgent));
    store.setValue(QLatin1String(kProxyKey), QString::fromStdString(proxySpelling(settings)));
    store.setValue(QLatin1String(kSiteNameKey), QString::fromStdString(settings.site.name));
    store.setValue(QLatin1String(kSiteUrlKey), QString::fromStdString(settings.site.url));
    store.setValue(QLatin1String(kSiteFeedKey), QString::fromStdString(settings.site.feed));
    store.setValue(QLatin1String(kSiteKeyKey), QString::fromStdString(settings.site.indexNowKey));
    store.setValue(QLatin1String(kSiteKeyLocationKey),
                   QString::fromStdString(settings.site.keyLocation));
    QStringList urls;
    for (const auto& url : settings.site.urls) {
        urls << QString::fromStdString(url);
    }
    store.setValue(QLatin1String(kSiteUrlsKey), urls);
    store.setValue(QLatin1String(kSiteSkipKeyCheckKey), settings.skipKeyCheck);
    QStringList sitemaps;
    for (const auto& url : settings.site.sitemaps) {
        sitemaps << QString::fromStdString(url);
    }
    store.setValue(QLatin1String(kSiteSitemapsKey), sitemaps);
    store.setValue(QLatin1String(kSiteOnlyChangedKey), !settings.announceAll);
    // No number of its own removes the key, so the next load leaves perHost at its default.
    storeNumber(store, kPerHostKey, settings.perHost);
    syncOrThrow(store);
}

JournalRules loadJournalRules() {
    const QSettings store = openStore();
    JournalRules rules;
    // The range starts at 1, so a stored 0 reads as off, just as a missing entry does.
    rules.quarantineAfter = storedNumber(store, kQuarantineKey, 1, kMaxDeadAfter);
    if (const auto minutes = storedNumber(store, kCooldownKey, 1, kMaxCooldownMinutes)) {
        rules.cooldown = std::chrono::minutes(*minutes);
    }
    return rules;
}

void saveJournalRules(const JournalRules& rules) {
    QSettings store = openStore();
    storeNumber(store, kQuarantineKey, rules.quarantineAfter);
    // Kept as a plain count of minutes, the unit loadJournalRules reads. The cast to int relies on
    // the caller staying within kMaxCooldownMinutes.
    storeNumber(store, kCooldownKey,
                rules.cooldown ? std::optional<int>(static_cast<int>(rules.cooldown->count()))
                               : std::nullopt);
    syncOrThrow(store);
}

namespace {

bool storedFlag(const char* key) {
    // The second argument stands in for a missing key, which is how a switch that was turned off
    // reads.
    return openStore().value(QLatin1String(key), false).toBool();
}

// Off is no entry at all, as in a file never saved.
void storeFlag(const char* key, bool on) {
    // Touches this one key; the other entries in the file stay as they are.
    QSettings store = openStore();
    if (on) {
        store.setValue(QLatin1String(key), true);
    } else {
        store.remove(QLatin1String(key));
    }
    syncOrThrow(store);
}

}  // namespace

bool loadVerifyAfterSubmit() {
    return storedFlag(kVerifyKey);
}

void saveVerifyAfterSubmit(bool verify) {
    storeFlag(kVerifyKey, verify);
}

bool loadBrowserCheck() {
    return storedFlag(kBrowserCheckKey);
}

void saveBrowserCheck(bool check) {
    storeFlag(kBrowserCheckKey, check);
}

}  // namespace linkcaster::ui
