// The port dialog's "Publish" tab: the MQTT broker, TLS, client id, topic prefix, user and password.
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
    void load(const PublishSettings& settings, bool passwordFromEnvironment);
    // The settings as the operator left them (empty fields take their defaults).
    [[nodiscard]] PublishSettings chosen() const;
    // A password typed into the field (it goes to the keychain, never to the settings file).
    [[nodiscard]] bool passwordTyped() const;
    [[nodiscard]] QString password() const;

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

private:
    void applyEnabling();
};
