// The program's shared state under its own names: created by main() and handed by reference to whoever
// needs it, so every test starts from a fresh one.
#pragma once

#include "DeviceRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

constexpr int kProgramSteps = 12;

struct AppState {
    // Device table and the current device.
    DeviceTableArray DeviceTable;
    int unitCount = 0;
    int currentUnit = 1;
    QString currentAddress;

    // Settings values.
    bool echoOn = false;
    bool rs232Selected = true;
    int timeSsIndex = 1;
    int timeSrIndex = 4;
    int timeMsIndex = 1;
    int timeMrIndex = 4;
    QString singleSamplingMsText;
    QString multiSamplingMsText;
    QString recordingIntervalMsText;

    // Sending and receiving.
    bool setPointSent = false; // a set point frame went out and its #OK is awaited
    // A device that misses its reply asks the operator (the failure boxes); false: it is marked in its pane
    // and in bus health, and polling of the others goes on without a box (an unattended line).
    bool askOnNoReply = true;
    // The multi-unit monitor reads every unit of the table, not only the page shown (PollAllUnits).
    bool pollAllUnits = false;
    // The multi-unit monitor's next read goes out as soon as the last one has its outcome (PollAsFast).
    bool pollAsFast = false;
    // A failure box (bad reply, "No connection!", line error, the multi-unit no-reply box) stands: no second
    // one opens, and the mode that polls holds until it is answered.
    bool failureBoxOpen = false;

    // Modes.
    bool autoSingleActive = false;
    bool autoMultiActive = false;
    int paneCount = 4;

    // Engineering units of the current device.
    double totalizerTimeBase = 60000;
    QString currentEuLabel;

    // Recorder.
    bool recorderOn = false;
    bool recordDue = false;

    // The set point program store: entry n - 1 holds step n's set point (%F.S.) and approach time (s), as
    // typed; the runner reads them as numbers.
    std::array<QString, kProgramSteps> programSetPoints{};
    std::array<QString, kProgramSteps> programTimes{};
    bool programLoop = false;
    bool programRunning = false;
    bool programQuitRequested = false; // Quit was pressed during the run

    // Maintenance procedures.
    bool calibrationActive = false;
    bool calibrationCancelled = false;
    bool programmingActive = false;

    // Text file transmission in progress.
    bool textTransmissionActive = false;

    // Whether a mode that talks to the devices runs (a monitor, a program run, a transmission, a procedure).
    [[nodiscard]] bool anyModeRunning() const {
        return autoSingleActive || autoMultiActive || programRunning || textTransmissionActive ||
               calibrationActive || programmingActive;
    }

    // Connection timing.
    QDateTime connectStartTime;

    // Where setup.dat lives, and what start-up found wrong in it (shown once).
    QString setupPath;
    QStringList startupProblems;
    // True when start-up ended early (a refused "Settings" or "Handshaking"): the device table is unread.
    bool startupEndedEarly = false;
};
