// The port dialog's "Publish" tab: the MQTT broker, TLS with an optional client certificate, client id,
// topic prefix, user and password, and the size of the outbox on disk.
#pragma once

#include "PublishSettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class PublishPage : public QWidget {
    Q_OBJECT
public:
    explicit PublishPage(QWidget* parent = nullptr);

    // Shows these settings; `passwordFromEnvironment` says the password field is not used.
    void load(const PublishSettings& settings, bool passwordFromEnvironment,
              bool passphraseFromEnvironment = false);
    // The settings as the operator left them (empty fields take their defaults).
    [[nodiscard]] PublishSettings chosen() const;
    // A password typed into the field (it goes to the keychain, never to the settings file).
    [[nodiscard]] bool passwordTyped() const;
    [[nodiscard]] QString password() const;
    // A key passphrase typed into its field (to the keychain, like the password).
    [[nodiscard]] bool passphraseTyped() const;
    [[nodiscard]] QString passphrase() const;

    QCheckBox* chkPublish = nullptr;
    QLineEdit* txtHost = nullptr;
    QSpinBox* spnPort = nullptr;
    QCheckBox* chkTls = nullptr;
    QLineEdit* txtCaFile = nullptr;
    QLineEdit* txtClientId = nullptr;
    QLineEdit* txtTopicPrefix = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* lblPasswordNote = nullptr;
    QLineEdit* txtCertFile = nullptr;
    QLineEdit* txtKeyFile = nullptr;
    QLineEdit* txtKeyPassphrase = nullptr;
    QSpinBox* spnOutboxMB = nullptr;
    QLabel* lblTlsWarning = nullptr; // a login with TLS off crosses the network in the clear

private:
    void applyEnabling();
    void showWarning();
};
