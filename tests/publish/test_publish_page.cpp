// The port dialog's Publish tab: its defaults, TLS moving the port, OK storing group "Publish" (never a
// password) and restarting the publisher with what was chosen.
#include "../dialogs/DialogFixture.h"
#include "PublishPage.h"
#include "frmProperties.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QSysInfo>
#include <QTabWidget>
#include <QTest>

class TestPublishPage : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndTlsPort() {
        DialogFixture f;
        const auto dialog = f.app->portDialog();
        auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
        QVERIFY(page);
        QCOMPARE(dialog->tabSettings->tabText(dialog->tabSettings->indexOf(page)), QStringLiteral("Publish"));
        const QString host = QSysInfo::machineHostName();
        QVERIFY(!page->chkPublish->isChecked());
        QVERIFY(!page->txtHost->isEnabled());
        QCOMPARE(page->spnPort->value(), 1883);
        QCOMPARE(page->txtClientId->text(), QStringLiteral("dravelo-") + host);
        QCOMPARE(page->txtTopicPrefix->text(), QStringLiteral("dravelo/") + host);
        page->chkPublish->click();
        QVERIFY(page->txtHost->isEnabled());
        QVERIFY(!page->txtCaFile->isEnabled());
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 8883);
        QVERIFY(page->txtCaFile->isEnabled());
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 1883);
        // A port of the operator's own stays when TLS changes.
        page->spnPort->setValue(18830);
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 18830);
    }

    void okStoresTheGroupAndStartsPublishing_data() {
        QTest::addColumn<bool>("caFileThere");
        QTest::addColumn<QString>("panel");
        QTest::newRow("CA file there") << true << QStringLiteral("MQTT: connecting");
        QTest::newRow("CA file missing")
            << false << QStringLiteral("MQTT: refused: CA file %1 cannot be read");
    }
    void okStoresTheGroupAndStartsPublishing() {
        QFETCH(bool, caFileThere);
        QFETCH(QString, panel);
        qputenv("DRAVELO_MQTT_PASSWORD", "from-the-environment");
        DialogFixture f;
        const QString caFile = f.dir.filePath(QStringLiteral("ca.pem"));
        if (caFileThere) {
            QFile ca(caFile);
            QVERIFY(ca.open(QIODevice::WriteOnly));
        }
        QCOMPARE(f.win->sbrStatus->text(QStringLiteral("Mqtt")), QStringLiteral("MQTT: off"));
        {
            const auto dialog = f.app->portDialog();
            auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
            QVERIFY(page);
            QVERIFY(page->txtPassword->isReadOnly()); // the environment's password is the one used
            page->chkPublish->click();
            page->txtHost->setText(QStringLiteral("127.0.0.1"));
            page->chkTls->click();
            page->txtCaFile->setText(caFile);
            page->txtClientId->setText(QStringLiteral("line-1"));
            page->txtTopicPrefix->setText(QStringLiteral("plant/line1/"));
            page->txtUser->setText(QStringLiteral("station"));
            dialog->cmdOK_Click();
        }
        qunsetenv("DRAVELO_MQTT_PASSWORD");
        QSettings stored(f.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        stored.beginGroup(QStringLiteral("Publish"));
        QCOMPARE(stored.value(QStringLiteral("Enabled")).toString(), QStringLiteral("True"));
        QCOMPARE(stored.value(QStringLiteral("Host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(stored.value(QStringLiteral("Port")).toString(), QStringLiteral("8883"));
        QCOMPARE(stored.value(QStringLiteral("Tls")).toString(), QStringLiteral("True"));
        QCOMPARE(stored.value(QStringLiteral("CaFile")).toString(), caFile);
        QCOMPARE(stored.value(QStringLiteral("ClientId")).toString(), QStringLiteral("line-1"));
        QCOMPARE(stored.value(QStringLiteral("TopicPrefix")).toString(), QStringLiteral("plant/line1"));
        QCOMPARE(stored.value(QStringLiteral("User")).toString(), QStringLiteral("station"));
        stored.endGroup();
        QFile file(f.dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("from-the-environment"));
        // The publisher took the new settings at once.
        QCOMPARE(f.win->sbrStatus->text(QStringLiteral("Mqtt")), panel.arg(caFile));
    }
};

QTEST_MAIN(TestPublishPage)
#include "test_publish_page.moc"
