#include "ui/main_window/domain_box.h"

#include <limits>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/main_window/control_layout.h"

namespace linkcaster::ui {

DomainBox addDomainBox(QWidget* client, int width, int height, const QString& makerHost) {
    DomainBox box;
    box.grp1 =
        place(new QGroupBox(QStringLiteral("域名信息"), client), "grp1", {0, 0, width, height});
    QGroupBox* const grp1 = box.grp1;
    box.lbl1 = place(new QLabel(QStringLiteral("输入域名:"), grp1), "lbl1", {9, 23, 65, 13});
    box.lbl1->setAutoFillBackground(true);
    box.edt1 = place(new QLineEdit(grp1), "edt1", {74, 18, 185, 21});
    // A domain of any length: no limit of the edit box's own.
    box.edt1->setMaxLength(std::numeric_limits<int>::max());
    box.lbl1->setBuddy(box.edt1);  // so a screen reader names the box
    box.Button1 =
        place(new QPushButton(QStringLiteral("提交(&S)"), grp1), "Button1", {267, 16, 79, 25});
    box.lbl2 =
        place(new QLabel(QStringLiteral("例如:") + makerHost, grp1), "lbl2", {76, 49, 114, 13});
    box.Button2 =
        place(new QPushButton(QStringLiteral("使用帮助(&H)"), grp1), "Button2", {354, 16, 88, 25});
    box.lbl3 = place(new QLabel(QStringLiteral("检查更新"), grp1), "lbl3", {376, 51, 63, 13});
    QPalette blue = box.lbl3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    box.lbl3->setPalette(blue);
    // On the window's button-face background a label would paint in the button-text colour.
    box.lbl3->setForegroundRole(QPalette::WindowText);
    box.lbl3->setCursor(Qt::PointingHandCursor);
    box.lbl4 =
        place(new QLabel(QStringLiteral("提示:双击网址可以打开提交的网页,查看发布后的信息."), grp1),
              "lbl4", {74, 69, 353, 13});
    // Beside the specified controls, below the submit button.
    box.lblMode = place(new QLabel(grp1), "lblMode", {267, 51, 100, 13});
    for (QPushButton* button : {box.Button1, box.Button2}) {
        // No default button: Enter in the domain box starts nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    return box;
}

}  // namespace linkcaster::ui
