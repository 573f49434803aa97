#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QLineEdit;

namespace linkcaster::ui {

// 生成密钥 and 保存密钥文件… beside the IndexNow key box of the 站点 page: a new key from the
// system's random source put in the box, and the box's key written to the key file the user
// uploads to the site.
class KeyFileButtons final : public QWidget {
    Q_OBJECT

  public:
    KeyFileButtons(QLineEdit* key, QWidget* parent);

    // Asks where the key file `suggested` goes; empty when the user gave up. A file dialog
    // unless a test puts its own answer here.
    std::function<QString(QWidget* parent, const QString& suggested)> chooseKeyFile;

  private:
    void saveKeyFile();

    QLineEdit* key_;
};

}  // namespace linkcaster::ui
