/*
 * Builds a row of two buttons that work on a key box handed in by the caller: one fills it with a
 * new IndexNow key, the other checks what it holds and writes that to a file. The box is the one
 * place the key is kept, so a typed key and a generated one are saved the same way.
 */
#include "ui/main_window/key_file_buttons.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "announce/indexnow.h"
#include "announce/new_key.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/result_export.h"

namespace linkcaster::ui {

KeyFileButtons::KeyFileButtons(QLineEdit* key, QWidget* parent) : QWidget(parent), key_(key) {
    setObjectName(QStringLiteral("keyFileButtons"));
    chooseKeyFile = [](QWidget* on, const QString& suggested) {
        return QFileDialog::getSaveFileName(on, tr("Save key file"), suggested,
                                            tr("Key file (*.txt)"));
    };
    auto* generate = new QPushButton(tr("&Generate key"), this);
    generate->setObjectName(QStringLiteral("generateKey"));
    auto* save = new QPushButton(tr("Save key &file..."), this);
    save->setObjectName(QStringLiteral("saveKeyFile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(generate);
    row->addWidget(save);
    row->addStretch();
    connect(generate, &QPushButton::clicked, this, [this] {
        runHandler(this,
                   [this] { key_->setText(QString::fromStdString(announce::newIndexNowKey())); });
    });
    connect(save, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { saveKeyFile(); }); });
}

void KeyFileButtons::saveKeyFile() {
    // Trimmed so that spaces pasted around the key neither fail the check nor reach the file; the
    // box itself is left as typed.
    const std::string key = key_->text().trimmed().toStdString();
    if (!announce::validIndexNowKey(key)) {
        QMessageBox::information(this, windowTitle(),
                                 tr("Type or generate an IndexNow key first: 8 to 128 of a-z, "
                                    "A-Z, 0-9 and -."));
        return;
    }
    // The key names the file: "abcd1234" suggests "abcd1234.txt". The check above has to come
    // first, since this name is built from the key.
    const QString file = chooseKeyFile(this, QString::fromStdString(key + ".txt"));
    if (file.isEmpty()) {
        return;
    }
    writeWholeFile(pathFromUtf8(file.toStdString()), [&](const auto& put) { put(key + "\n"); });
}

}  // namespace linkcaster::ui
