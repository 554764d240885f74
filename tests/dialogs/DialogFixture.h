// The program's window and controllers (without start-up), a scripted serial control, scripted prompts and a
// settings store and setup.dat in a scratch folder: the dialogs are built as the program builds them.
#pragma once

#include "AppContext.h"
#include "AppSettings.h"
#include "AppState.h"
#include "CurrentDevice.h"
#include "DeviceRecord.h"
#include "DeviceTableFile.h"
#include "DraveloApp.h"
#include "FakeSerialControl.h"
#include "LocalWait.h"
#include "ManualClock.h"
#include "PortConnection.h"
#include "ScriptedPrompts.h"
#include "frmTerminal.h"

#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct DialogFixture {
    QTemporaryDir dir;
    AppState state;
    std::unique_ptr<AppSettings> settings;
    ScriptedPrompts prompts;
    ManualClock clock;
    FakeSerialControl comm;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<DraveloApp> app;
    frmTerminal* win = nullptr;
    PortConnection* port = nullptr;
    CurrentDevice* current = nullptr;

    DialogFixture() {
        LocalWait::resetCancelled();
        settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("settings.ini")));
        state.setupPath = dir.filePath(QStringLiteral("setup.dat"));
        ctx = std::make_unique<AppContext>(
            AppContext{state, *settings, prompts, clock, comm, QStringLiteral("Dravelo")});
        app = std::make_unique<DraveloApp>(*ctx);
        win = &app->window();
        port = app->port;
        current = app->currentDevice;
    }

    ~DialogFixture() {
        app.reset();
        LocalWait::resetCancelled();
    }

    // Puts the devices into the table and the main window's list (as start-up does), makes `currentUnit`
    // current, and writes them to setup.dat.
    void loadDevices(const QList<DeviceRecord>& records, int currentUnit = 1) {
        QComboBox* list = win->cboCurUnit;
        {
            const QSignalBlocker block(list);
            list->clear();
            state.DeviceTable.clear();
            state.unitCount = 0;
            for (const DeviceRecord& r : records) {
                ++state.unitCount;
                state.DeviceTable(state.unitCount) = r;
                list->addItem(r.Number, state.unitCount);
            }
            list->setCurrentIndex(-1);
        }
        list->setCurrentIndex(currentUnit - 1);
        QVERIFY(writeDeviceTableFile(state.setupPath, records).isEmpty());
    }

    // The records setup.dat holds now.
    QList<DeviceRecord> fileRecords() const { return readDeviceTableFile(state.setupPath).records; }

    static DeviceRecord device(const QString& number, const QString& address,
                               const QString& name = QStringLiteral("Dravelo")) {
        DeviceRecord r = DeviceRecord::newDevice(number, address);
        r.Name = name;
        return r;
    }

    // The texts and item data of a device list.
    static QStringList texts(const QComboBox* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }
    static QList<int> data(const QComboBox* list) {
        QList<int> out;
        for (int i = 0; i < list->count(); ++i)
            out << list->itemData(i).toInt();
        return out;
    }
};
