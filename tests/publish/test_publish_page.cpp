// The port dialog's Publish tab: its defaults, TLS moving the port, OK storing group "Publish" (never a
// password) and restarting the publisher with what was chosen.
#include "../dialogs/DialogFixture.h"
#include "MqttPublisher.h"
#include "PublishPage.h"
#include "PublishSettings.h"
#include "frmProperties.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSysInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// Each slot builds its own DialogFixture and reads settings.ini from that fixture's dir; only
// m_data is shared by all slots.
class TestPublishPage : public QObject {
    Q_OBJECT
    QTemporaryDir m_data; // the user's data folder (the outbox) of these tests
private slots:
    // Runs once before any slot, so every fixture created later sees XDG_DATA_HOME pointing into
    // the temporary folder.
    void initTestCase() { qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); }
    void defaultsAndTlsPort() {
        DialogFixture f;
        const auto dialog = f.app->portDialog();
        auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
        QVERIFY(page);
        QCOMPARE(dialog->tabSettings->tabText(dialog->tabSettings->indexOf(page)), QStringLiteral("Publish"));
        const QString host = QSysInfo::machineHostName();
        QVERIFY(!page->chkPublish->isChecked());
        QVERIFY(!page->txtHost->isEnabled());
        // The defaults follow the machine's host name, e.g. a host "bench" gives client id
        // "dravelo-bench" and topic prefix "dravelo/bench".
        QCOMPARE(page->spnPort->value(), 1883);
        QCOMPARE(page->txtClientId->text(), QStringLiteral("dravelo-") + host);
        QCOMPARE(page->txtTopicPrefix->text(), QStringLiteral("dravelo/") + host);
        // Checking Publish enables the host field, but the CA file field stays disabled until TLS
        // is checked too.
        page->chkPublish->click();
        QVERIFY(page->txtHost->isEnabled());
        QVERIFY(!page->txtCaFile->isEnabled());
        // While the port still holds a default, TLS swaps it: 1883 becomes 8883 and back again on
        // the second click.
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 8883);
        QVERIFY(page->txtCaFile->isEnabled());
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 1883);
        // A port of the operator's own stays when TLS changes.
        page->spnPort->setValue(18830);
        // 18830 is neither 1883 nor 8883, so the TLS click leaves it as typed.
        page->chkTls->click();
        QCOMPARE(page->spnPort->value(), 18830);
    }

    // Each row gives the panel text expected after OK; the %1 in the missing row is filled with
    // the CA path through arg().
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
        // Set before the fixture exists, so the page sees it when built and shows the password
        // field read-only.
        qputenv("DRAVELO_MQTT_PASSWORD", "from-the-environment");
        DialogFixture f;
        const QString caFile = f.dir.filePath(QStringLiteral("ca.pem"));
        // Opening WriteOnly creates an empty ca.pem; the missing row leaves the path without a
        // file, so the publisher refuses it.
        if (caFileThere) {
            QFile ca(caFile);
            QVERIFY(ca.open(QIODevice::WriteOnly));
        }
        // Before the dialog the publisher reports off, so any later panel text comes from this OK.
        QCOMPARE(f.win->sbrStatus->text(QStringLiteral("Mqtt")), QStringLiteral("MQTT: off"));
        {
            // The dialog lives only in this block, so it is gone before settings.ini is read
            // below.
            const auto dialog = f.app->portDialog();
            auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
            QVERIFY(page);
            QVERIFY(page->txtPassword->isReadOnly()); // the environment's password is the one used
            page->chkPublish->click();
            page->txtHost->setText(QStringLiteral("127.0.0.1"));
            // This click also moves the port from 1883 to 8883, the value expected in the stored
            // group.
            page->chkTls->click();
            page->txtCaFile->setText(caFile);
            page->txtClientId->setText(QStringLiteral("line-1"));
            // Entered with a trailing slash; the stored TopicPrefix is "plant/line1" without it.
            page->txtTopicPrefix->setText(QStringLiteral("plant/line1/"));
            page->txtUser->setText(QStringLiteral("station"));
            dialog->cmdOK_Click();
        }
        // Unset at once so the read-only password field does not carry into later slots.
        qunsetenv("DRAVELO_MQTT_PASSWORD");
        // Read straight from the file, so the values must have reached disk; booleans are stored
        // as the strings "True".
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
        // The whole file's bytes are searched, so the password is absent under every key, not only
        // a Password one.
        QVERIFY(!file.readAll().contains("from-the-environment"));
        // The publisher took the new settings at once.
        QTRY_COMPARE(f.win->sbrStatus->text(QStringLiteral("Mqtt")), panel.arg(caFile));
    }

    // Settings that cannot be used are refused at OK with their reason, and nothing is stored.
    void unusableSettingsRefused_data() {
        // The reason column is a part of the message text; a non-empty certFile turns TLS on and
        // sets a certificate with no key file.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("certFile");
        QTest::newRow("wildcard +") << "broker"
                                    << "plant/+/line"
                                    << "'+' or '#'" << QString();
        QTest::newRow("wildcard #") << "broker"
                                    << "plant/#"
                                    << "'+' or '#'" << QString();
        QTest::newRow("leading $") << "broker"
                                   << "$SYS/x"
                                   << "'$'" << QString();
        // A tab inside the prefix is the control character.
        QTest::newRow("control character")
            << "broker" << QStringLiteral("plant\tline") << "control character" << QString();
        QTest::newRow("blank in host") << "my broker"
                                       << "plant"
                                       << "blank" << QString();
        QTest::newRow("certificate without its key")
            << "broker"
            << "plant"
            << "without its key" << QStringLiteral("/etc/ssl/station.pem");
    }
    void unusableSettingsRefused() {
        QFETCH(QString, host);
        QFETCH(QString, prefix);
        QFETCH(QString, reason);
        QFETCH(QString, certFile);
        DialogFixture f;
        const auto dialog = f.app->portDialog();
        auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
        QVERIFY(page);
        page->chkPublish->click();
        page->txtHost->setText(host);
        page->txtTopicPrefix->setText(prefix);
        // TLS is clicked only for the certificate row; every other row is refused with TLS off.
        if (!certFile.isEmpty()) {
            page->chkTls->click();
            page->txtCertFile->setText(certFile);
        }
        // Exactly one message box with the fixture's title is expected, answered Ok; its text is
        // checked against reason after OK.
        f.prompts.expectMessage(f.ctx->title, QString(), OperatorPrompts::Ok);
        dialog->cmdOK_Click();
        f.prompts.verifyAllUsed();
        QVERIFY2(f.prompts.asked().last().text.contains(reason), qPrintable(f.prompts.asked().last().text));
        // The dialog stays open on the Publish tab, where the refused field is.
        QCOMPARE(dialog->tabSettings->currentWidget(), page);
        QSettings stored(f.dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // No Publish/Enabled key means nothing of the group was written, and the panel still reads
        // off.
        QVERIFY(!stored.contains(QStringLiteral("Publish/Enabled")));
        QCOMPARE(f.win->sbrStatus->text(QStringLiteral("Mqtt")), QStringLiteral("MQTT: off"));
    }

    // A login without TLS is allowed, with a warning on the tab while it stands.
    void loginWithoutTlsWarned() {
        DialogFixture f;
        const auto dialog = f.app->portDialog();
        auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
        page->chkPublish->click();
        // The warning needs both a user and TLS off: hidden with no user, shown once one is typed,
        // hidden again when TLS is checked.
        QVERIFY(page->lblTlsWarning->isHidden());
        page->txtUser->setText(QStringLiteral("station"));
        QVERIFY(!page->lblTlsWarning->isHidden());
        QVERIFY(page->lblTlsWarning->text().contains(QStringLiteral("in the clear")));
        page->chkTls->click();
        QVERIFY(page->lblTlsWarning->isHidden());
    }

    // A stored value that cannot be used is named in the panel at start-up, and nothing is published.
    void refusedStoredPrefixNamedInThePanel() {
        DialogFixture f;
        PublishSettings stored;
        stored.Enabled = true;
        stored.Host = QStringLiteral("127.0.0.1");
        stored.TopicPrefix = QStringLiteral("plant/#");
        // configure() is called directly, as the program does with stored settings at start-up;
        // "plant/#" holds a wildcard, so the publisher is not started.
        f.app->publisher->configure(stored);
        QVERIFY2(
            f.win->sbrStatus->text(QStringLiteral("Mqtt")).startsWith(QStringLiteral("MQTT: not started: ")),
            qPrintable(f.win->sbrStatus->text(QStringLiteral("Mqtt"))));
    }

    // OK with no change of the Publish settings leaves the connection alone.
    void okWithoutAPublishChangeKeepsTheConnection() {
        // The password stays in the environment for both dialogs and is unset only after the
        // second OK.
        qputenv("DRAVELO_MQTT_PASSWORD", "x");
        DialogFixture f;
        {
            const auto dialog = f.app->portDialog();
            auto* page = dialog->findChild<PublishPage*>(QStringLiteral("fraPublish"));
            page->chkPublish->click();
            page->txtHost->setText(QStringLiteral("127.0.0.1"));
            dialog->cmdOK_Click();
        }
        // The spy is attached after the first OK, so only signals caused by the second OK are
        // counted.
        QSignalSpy restarts(f.app->publisher, &MqttPublisher::statusChanged);
        const int restartsBefore = f.app->publisher->restarts();
        // The first OK started the publisher at least once.
        QVERIFY(restartsBefore >= 1);
        {
            const auto dialog = f.app->portDialog();
            // Only the line speed changes; the Publish tab is left as stored.
            dialog->cboSpeed->setCurrentText(QStringLiteral("19200")); // a line change only
            dialog->cmdOK_Click();
        }
        qunsetenv("DRAVELO_MQTT_PASSWORD");
        // A status containing "off" would mean the publisher was stopped, and restarts() must
        // equal its count from before the second OK.
        for (const QList<QVariant>& r : restarts)
            QVERIFY2(!r.at(0).toString().contains(QStringLiteral("off")), qPrintable(r.at(0).toString()));
        QCOMPARE(f.app->publisher->restarts(), restartsBefore);
    }
};

// QTEST_MAIN makes the application object and runs the private slots in order, each data function
// feeding its rows to the slot of the same name.
QTEST_MAIN(TestPublishPage)
#include "test_publish_page.moc"
