// The wiring of the MQTT publisher: the monitors' and the runner's values into it, its status panel
// "Mqtt", the port dialog's Publish tab, and the settings it starts with.
#include "BrokerPassword.h"
#include "CurrentDevice.h"
#include "DraveloApp.h"
#include "KeyedStatusBar.h"
#include "MqttPublisher.h"
#include "MultiUnitMonitor.h"
#include "ProgramRunner.h"
#include "PublishPage.h"
#include "SingleUnitMonitor.h"
#include "frmProperties.h"
#include "frmTerminal.h"

#include <QTabWidget>

void DraveloApp::wirePublish() {
    frmTerminal& w = *m_win;
    publisher = new MqttPublisher(m_ctx.state, m_ctx.clock, this);
    MqttPublisher* p = publisher;

    connect(single, &SingleUnitMonitor::deviceShown, p, &MqttPublisher::showSingle);
    connect(single, &SingleUnitMonitor::readingShown, p, &MqttPublisher::singleReading);
    connect(single, &SingleUnitMonitor::readingMissed, p, &MqttPublisher::singleMissed);
    connect(single, &SingleUnitMonitor::alarmRaised, p, &MqttPublisher::singleAlarm);
    connect(single, &SingleUnitMonitor::alarmSettingsShown, p, &MqttPublisher::singleAlarmSettings);
    connect(multi, &MultiUnitMonitor::devicesShown, p, &MqttPublisher::showMulti);
    connect(multi, &MultiUnitMonitor::readingShown, p, &MqttPublisher::multiReading);
    connect(multi, &MultiUnitMonitor::readingMissed, p, &MqttPublisher::multiMissed);
    connect(runner, &ProgramRunner::runStarted, p, &MqttPublisher::showProgram);
    connect(runner, &ProgramRunner::readingShown, p, &MqttPublisher::programReading);
    connect(runner, &ProgramRunner::readingMissed, p, &MqttPublisher::programMissed);
    // Every save of the device table (the device dialog, the bus scan's Add): the broker's descriptions
    // follow it.
    connect(currentDevice, &CurrentDevice::tableSaved, p, &MqttPublisher::publishMeta);

    // Wide enough for "MQTT: connecting (35 queued)" beside a readable port status; the tool tip holds the
    // whole story.
    QLabel* panel = w.sbrStatus->addPanel(QStringLiteral("Mqtt"), p->statusText(), p->statusDetail(), 190);
    connect(p, &MqttPublisher::statusChanged, panel, [panel](const QString& text, const QString& detail) {
        panel->setText(text);
        panel->setToolTip(text + u'\n' + detail);
    });
}

void DraveloApp::startPublishing() {
    publisher->configure(PublishSettings::load(m_ctx.settings.store()));
}

void DraveloApp::addPublishPage(frmProperties& dialog) {
    auto* page = new PublishPage(dialog.tabSettings);
    page->setObjectName(QStringLiteral("fraPublish"));
    QString unused;
    page->load(PublishSettings::load(m_ctx.settings.store()), broker_password::fromEnvironment(unused),
               broker_password::passphraseFromEnvironment(unused));
    dialog.tabSettings->addTab(page, QStringLiteral("Publish"));
    // Settings that cannot be used are refused where they are typed.
    dialog.addOkCheck(page, [page] {
        const PublishSettings chosen = page->chosen();
        return chosen.Enabled ? chosen.problem() : QString();
    });
    connect(&dialog, &QDialog::accepted, this, [this, page] {
        const PublishSettings before = PublishSettings::load(m_ctx.settings.store());
        const PublishSettings chosen = page->chosen();
        chosen.save(m_ctx.settings.store());
        const bool password = page->passwordTyped() && !chosen.User.isEmpty();
        const bool passphrase = page->passphraseTyped() && !chosen.KeyFile.isEmpty();
        // Only a change of the Publish settings (or of a secret) restarts the connection: a restart
        // publishes "offline", which a plant reads as the station going down.
        if (!password && !passphrase) {
            if (!(chosen == before))
                publisher->configure(chosen);
            return;
        }
        // The publisher connects once the keychain holds what was typed (or said it cannot).
        const auto warnKeychain = [this](const QString& what, const QString& error, const char* variable) {
            if (error.isEmpty())
                return;
            m_ctx.prompts.message(m_ctx.title,
                                  QStringLiteral("The %1 could not be kept in the system keychain:\n%2\n\n"
                                                 "Set the environment variable %3 instead.")
                                      .arg(what, error, QLatin1String(variable)),
                                  OperatorPrompts::Icon::Warning, OperatorPrompts::Ok, OperatorPrompts::Ok);
        };
        const QString typedPassphrase = page->passphrase();
        auto storePassphrase = [this, chosen, passphrase, typedPassphrase, warnKeychain] {
            if (!passphrase) {
                publisher->configure(chosen);
                return;
            }
            broker_password::store(broker_password::kPassphraseUser, chosen.KeyFile, typedPassphrase,
                                   publisher, [this, chosen, warnKeychain](const QString& error) {
                                       warnKeychain(QStringLiteral("key passphrase"), error,
                                                    broker_password::kPassphraseVariable);
                                       publisher->configure(chosen);
                                   });
        };
        if (!password) {
            storePassphrase();
            return;
        }
        broker_password::store(chosen.User, chosen.Host, page->password(), publisher,
                               [warnKeychain, storePassphrase](const QString& error) {
                                   warnKeychain(QStringLiteral("broker password"), error,
                                                broker_password::kEnvironmentVariable);
                                   storePassphrase();
                               });
    });
}
