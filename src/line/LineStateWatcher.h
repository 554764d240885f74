// Modem line states of an open port (read through a replaceable source) and the change detection that turns
// successive readings into line events.
#pragma once

#include <QList>
#include <QString>

// One reading of the modem lines.
struct PinRead {
    bool ok = false; // the states below are valid
    bool cd = false, cts = false, dsr = false, ri = false;
    bool gone = false; // the device itself is gone (not merely without modem lines)
    QString error;     // why the lines could not be read
};

// Where an open port's modem lines come from: the port itself, or a fake in tests.
class PinSource {
public:
    virtual ~PinSource() = default;
    [[nodiscard]] virtual PinRead read() = 0;
    // Sets the DTR line; returns the failure's text.
    [[nodiscard]] virtual QString setDtr(bool on) = 0;
};

// Compares each reading with the one before and names the events to raise: CTS 3, DSR 4, CD 5 on every
// change, ring 6 when RI comes on. The first good reading (after opening, or after the lines could not be
// read) only sets the baseline. A reading that fails is quiet: a pseudo-terminal has no modem lines at all.
class LineStateWatcher {
public:
    struct Result {
        QList<int> events;
        bool gone = false;
        QString reason; // when gone
    };

    [[nodiscard]] Result update(const PinRead& reading);
    void reset() { m_haveBaseline = false; }

private:
    bool m_haveBaseline = false;
    PinRead m_last;
};
