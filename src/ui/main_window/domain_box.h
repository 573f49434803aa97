#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace linkcaster::ui {

// grp1, the band across the top of the window: the domain box and its label, the submit and
// help buttons, the example, the update link, the hint, and the mode the next run takes.
struct DomainBox {
    QGroupBox* grp1 = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* lbl2 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* lbl3 = nullptr;  // the update link
    QLabel* lbl4 = nullptr;
    QLabel* lblMode = nullptr;
};

// Builds grp1 at the top of `client`, `width` by `height`, its controls at their fixed places;
// lbl2 gives `makerHost` as the example. The texts are fitted later, once every control is
// there.
DomainBox addDomainBox(QWidget* client, int width, int height, const QString& makerHost);

}  // namespace linkcaster::ui
