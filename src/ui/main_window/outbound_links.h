#pragma once

#include <QString>

namespace linkcaster::ui {

// The maker's web site: its host is a build setting, and every fixed address comes from it.
struct MakerSite {
    QString host;

    QString siteAddress() const;          // the second status panel
    QString updateCheckAddress() const;   // lbl3; "?seo" follows the host with no '/' between
    QString helpAddress() const;          // Button2
    QString embeddedPageAddress() const;  // the browser pane
};

// Whether an address may be handed to the desktop: its scheme must be http or https, letter
// case ignored. A row's address comes from the database file and the typed domain, and
// anything else could open a local file or start a program.
bool isWebAddress(const QString& address);

// Opens a web address in the desktop's default browser and reports nothing, whatever happens;
// any other address is silently not opened.
void openWebAddress(const QString& address);

}  // namespace linkcaster::ui
