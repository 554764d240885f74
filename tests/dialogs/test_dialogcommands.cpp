// The commands that open the two dialogs: modal, built when opened and gone when closed; the device
// dialog's OK refreshes the device panels.
#include "BusScan.h"
#include "CurrentDevice.h"
#include "DeviceTableFile.h"
#include "TestWindow.h"
#include "frmBusScan.h"
#include "frmDProp.h"
#include "frmProperties.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Runs `act` on the modal dialog as soon as the command's exec() shows it; returns its object name via
// `seen`.
void whenModal(QString& seen, std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [&seen, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen = modal->objectName();
        act(modal);
    });
}
} // namespace

class TestDialogCommands : public QObject {
    Q_OBJECT
private slots:
    void portPropertiesFromMenuAndToolbar() {
        TestWindow t;
        t.start();
        QString seen;
        whenModal(seen, [](QWidget* w) { QMetaObject::invokeMethod(w, "cmdCancel_Click"); });
        t.win().mnuProperties->trigger();
        QCOMPARE(seen, QStringLiteral("frmProperties"));
        QVERIFY(t.win().findChildren<frmProperties*>().isEmpty());

        seen.clear();
        whenModal(seen, [](QWidget* w) {
            auto* d = static_cast<frmProperties*>(w);
            d->cboPort->setCurrentIndex(6);
            d->cmdOK->click();
        });
        t.win().routeToolbarButton(QStringLiteral("Properties"));
        QCOMPARE(seen, QStringLiteral("frmProperties"));
        QCOMPARE(t.comm.CommPort(), 7);
        QCOMPARE(t.panel("Comport"), QStringLiteral("COM Port: Com7"));
        QCOMPARE(t.settings->read("CommPort"), QStringLiteral("7"));
        QVERIFY(t.win().findChildren<frmProperties*>().isEmpty());
        t.prompts.verifyAllUsed();
    }

    void devicePropertiesOkRefreshesPanels() {
        TestWindow t;
        t.writeSetup({DeviceRecord::newDevice("10", "A"), DeviceRecord::newDevice("20", "B")});
        t.start();
        t.win().cboCurUnit->setCurrentIndex(1);
        QCOMPARE(t.panel("Device"), QStringLiteral("Device: 20"));
        QString seen;
        whenModal(seen, [](QWidget* w) {
            auto* d = static_cast<frmDProp*>(w);
            d->txtName->setText(QStringLiteral("Line 2"));
            d->cmdOK->click();
        });
        t.win().mnuDProperties->trigger();
        QCOMPARE(seen, QStringLiteral("frmDProp"));
        QVERIFY(t.win().findChildren<frmDProp*>().isEmpty());
        QCOMPARE(readDeviceTableFile(t.state.setupPath).records.at(1).Name, QStringLiteral("Line 2"));
        QVERIFY(t.app->currentDevice->Timer8->isActive());
        QTRY_COMPARE(t.panel("Device"), QStringLiteral("Device: 2")); // the refresh shows the index
        QVERIFY(!t.app->currentDevice->Timer8->isActive());
        t.prompts.verifyAllUsed();
    }

    // Without a device table (start-up ended early) the device dialog does not open, so its OK can never
    // overwrite a setup.dat that was not read.
    void devicePropertiesNeedsATable() {
        TestWindow t;
        t.build();
        QString seen;
        whenModal(seen, [](QWidget* w) { QMetaObject::invokeMethod(w, "reject"); });
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        t.win().mnuDProperties->trigger();
        t.prompts.verifyAllUsed();
        QCoreApplication::processEvents();
        QVERIFY(seen.isEmpty());
    }

    // Start-up stopped before it read setup.dat: the bus scan's Add refuses with its reason and leaves the
    // operator's table as it is on disk.
    void scanAddNeverOverwritesAnUnreadTable() {
        TestWindow t;
        t.writeSetup({testwindow::device(u'A'), testwindow::device(u'B')});
        t.start();
        t.state.startupEndedEarly = true; // as a refused Settings value leaves it
        t.state.unitCount = 0;
        QFile setup(t.state.setupPath);
        QVERIFY(setup.open(QIODevice::ReadOnly));
        const QByteArray before = setup.readAll();
        setup.close();
        const auto dialog = t.app->scanDialog();
        emit t.app->busScan->responderFound({u'C', QStringLiteral("#1000")});
        QCOMPARE(dialog->lstFound->topLevelItemCount(), 1);
        dialog->lstFound->topLevelItem(0)->setCheckState(0, Qt::Checked);
        t.prompts.expectMessage(QStringLiteral("System Monitor"), QString(), OperatorPrompts::Ok);
        dialog->cmdAdd_Click();
        t.prompts.verifyAllUsed();
        QVERIFY(t.prompts.asked().last().text.contains(QStringLiteral("not loaded")));
        QCOMPARE(t.state.unitCount, 0);
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll(), before);
    }
};

QTEST_MAIN(TestDialogCommands)
#include "test_dialogcommands.moc"
