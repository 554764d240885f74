// The "Publish" tab of the port dialog.
#include "PublishPage.h"

#include "ui_PublishPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

// The widgets are created with this page as their parent, so only the pointers copied into the
// public members outlive the local Ui object. The spin box range is 1 to kMaxOutboxLimitMB. The
// placeholders show the defaults that chosen() puts in place of an empty client id or topic
// prefix. The final applyEnabling() makes the enabled states and the warning match the form's
// initial check states.
PublishPage::PublishPage(QWidget* parent) : QWidget(parent) {
    Ui::PublishPage ui;
    ui.setupUi(this);
    chkPublish = ui.chkPublish;
    txtHost = ui.txtHost;
    spnPort = ui.spnPort;
    chkTls = ui.chkTls;
    txtCaFile = ui.txtCaFile;
    txtClientId = ui.txtClientId;
    txtTopicPrefix = ui.txtTopicPrefix;
    txtUser = ui.txtUser;
    txtPassword = ui.txtPassword;
    lblPasswordNote = ui.lblPasswordNote;
    txtCertFile = ui.txtCertFile;
    txtKeyFile = ui.txtKeyFile;
    txtKeyPassphrase = ui.txtKeyPassphrase;
    spnOutboxMB = ui.spnOutboxMB;
    lblTlsWarning = ui.lblTlsWarning;
    spnOutboxMB->setRange(1, PublishSettings::kMaxOutboxLimitMB);
    lblTlsWarning->setVisible(false);
    txtClientId->setPlaceholderText(PublishSettings::defaultClientId());
    txtTopicPrefix->setPlaceholderText(PublishSettings::defaultTopicPrefix());

    connect(chkPublish, &QCheckBox::toggled, this, &PublishPage::applyEnabling);
    // TLS moves the port between the two standard ones; a port of the operator's own stays.
    connect(chkTls, &QCheckBox::toggled, this, [this](bool tls) {
        // The lambda gets the new state, so !tls is the mode just left. For example, turning TLS
        // on changes a port equal to defaultPort(false) into defaultPort(true), and leaves any
        // other value as typed.
        if (spnPort->value() == PublishSettings::defaultPort(!tls))
            spnPort->setValue(PublishSettings::defaultPort(tls));
        applyEnabling();
    });
    // The warning is built from chosen(), which includes the user, so it is rebuilt on every
    // keystroke there. Toggles of the two check boxes reach showWarning() through applyEnabling().
    connect(txtUser, &QLineEdit::textChanged, this, &PublishPage::showWarning);
    applyEnabling();
}

// chkTls is set before spnPort because toggling TLS can rewrite the port through the lambda above;
// setting the port last makes the stored port win.
void PublishPage::load(const PublishSettings& s, bool passwordFromEnvironment,
                       bool passphraseFromEnvironment) {
    chkPublish->setChecked(s.Enabled);
    txtHost->setText(s.Host);
    chkTls->setChecked(s.Tls);
    spnPort->setValue(s.Port);
    txtCaFile->setText(s.CaFile);
    txtClientId->setText(s.ClientId);
    txtTopicPrefix->setText(s.TopicPrefix);
    txtUser->setText(s.User);
    txtCertFile->setText(s.CertFile);
    txtKeyFile->setText(s.KeyFile);
    // Secrets are never loaded into the fields, only cleared. A read-only field makes
    // passphraseTyped() and passwordTyped() false, so the environment value is not overridden.
    txtKeyPassphrase->clear();
    txtKeyPassphrase->setReadOnly(passphraseFromEnvironment);
    // The placeholder is only set here, never reset, so a later load with the passphrase not from
    // the environment keeps the text set by an earlier load.
    if (passphraseFromEnvironment)
        txtKeyPassphrase->setPlaceholderText(QStringLiteral("from DRAVELO_MQTT_KEY_PASSPHRASE"));
    spnOutboxMB->setValue(s.OutboxLimitMB);
    txtPassword->clear();
    txtPassword->setReadOnly(passwordFromEnvironment);
    lblPasswordNote->setText(
        passwordFromEnvironment
            ? QStringLiteral("The password comes from DRAVELO_MQTT_PASSWORD.")
            : QStringLiteral("A password typed here is kept in the system keychain, never in "
                             "the settings file."));
    applyEnabling();
}

// Every text field is trimmed. An empty host becomes "localhost", and an empty client id or topic
// prefix becomes its default. The password and passphrase are not part of the result.
PublishSettings PublishPage::chosen() const {
    PublishSettings s;
    s.Enabled = chkPublish->isChecked();
    s.Host = txtHost->text().trimmed();
    if (s.Host.isEmpty())
        s.Host = QStringLiteral("localhost");
    s.Port = spnPort->value();
    s.Tls = chkTls->isChecked();
    s.CaFile = txtCaFile->text().trimmed();
    s.ClientId = txtClientId->text().trimmed();
    if (s.ClientId.isEmpty())
        s.ClientId = PublishSettings::defaultClientId();
    s.TopicPrefix = txtTopicPrefix->text().trimmed();
    // All trailing slashes go, so "plant/line//" becomes "plant/line". A prefix of only slashes
    // ends empty and takes the default prefix.
    while (s.TopicPrefix.endsWith(u'/'))
        s.TopicPrefix.chop(1);
    if (s.TopicPrefix.isEmpty())
        s.TopicPrefix = PublishSettings::defaultTopicPrefix();
    s.User = txtUser->text().trimmed();
    s.CertFile = txtCertFile->text().trimmed();
    s.KeyFile = txtKeyFile->text().trimmed();
    s.OutboxLimitMB = spnOutboxMB->value();
    return s;
}

bool PublishPage::passphraseTyped() const {
    return !txtKeyPassphrase->isReadOnly() && !txtKeyPassphrase->text().isEmpty();
}

QString PublishPage::passphrase() const {
    return txtKeyPassphrase->text();
}

// The label text is updated even while it stays hidden, and it is shown only when publishing is on
// and PublishSettings reports a warning.
void PublishPage::showWarning() {
    const QString warning = chosen().warning();
    lblTlsWarning->setText(warning);
    lblTlsWarning->setVisible(chkPublish->isChecked() && !warning.isEmpty());
}

bool PublishPage::passwordTyped() const {
    return !txtPassword->isReadOnly() && !txtPassword->text().isEmpty();
}

QString PublishPage::password() const {
    return txtPassword->text();
}

// The CA, certificate, key and passphrase fields need both publishing and TLS, while the others
// need publishing alone. The warning is refreshed last because its visibility depends on
// chkPublish.
void PublishPage::applyEnabling() {
    const bool on = chkPublish->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(txtHost), static_cast<QWidget*>(spnPort),
                       static_cast<QWidget*>(chkTls), static_cast<QWidget*>(txtClientId),
                       static_cast<QWidget*>(txtTopicPrefix), static_cast<QWidget*>(txtUser),
                       static_cast<QWidget*>(txtPassword), static_cast<QWidget*>(spnOutboxMB)})
        w->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(txtCaFile), static_cast<QWidget*>(txtCertFile),
                       static_cast<QWidget*>(txtKeyFile), static_cast<QWidget*>(txtKeyPassphrase)})
        w->setEnabled(on && chkTls->isChecked());
    showWarning();
}
