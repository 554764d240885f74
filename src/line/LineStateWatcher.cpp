// Change detection on the modem lines.
#include "LineStateWatcher.h"

#include "SerialControl.h"

LineStateWatcher::Result LineStateWatcher::update(const PinRead& reading) {
    Result r;
    // A vanished device clears the baseline, so the first good reading after the port reopens
    // raises no events.
    if (reading.gone) {
        m_haveBaseline = false;
        r.gone = true;
        r.reason = reading.error;
        return r;
    }
    // A failed read raises nothing and also clears the baseline, so a line that changed meanwhile
    // is not reported.
    if (!reading.ok) {
        m_haveBaseline = false;
        return r;
    }
    if (m_haveBaseline) {
        if (reading.cts != m_last.cts)
            r.events << SerialControl::comEvCTS;
        if (reading.dsr != m_last.dsr)
            r.events << SerialControl::comEvDSR;
        if (reading.cd != m_last.cd)
            r.events << SerialControl::comEvCD;
        // Ring is raised only when RI turns on; RI turning off raises nothing.
        if (reading.ri && !m_last.ri)
            r.events << SerialControl::comEvRing;
    }
    m_last = reading;
    m_haveBaseline = true;
    return r;
}
