// The wiring of the bus tools: the bus health bookkeeping both monitors count their polls in, its window
// (Device > "Bus Health..."), and the bus scan (Device > "Scan Bus...").
#include "DraveloApp.h"

#include "BusHealth.h"
#include "BusScan.h"
#include "LineConversation.h"
#include "MultiUnitMonitor.h"
#include "ReceiveDispatch.h"
#include "SingleUnitMonitor.h"
#include "frmBusHealth.h"
#include "frmBusScan.h"
#include "frmTerminal.h"

void DraveloApp::wireBusTools() {
    frmTerminal& w = *m_win;
    busHealth = std::make_unique<BusHealth>();
    single->setBusHealth(busHealth.get());
    multi->setBusHealth(busHealth.get());
    // A reply after its request had ended is the device's, late: counted for it and given to no request.
    connect(&dispatch->conversation(), &LineConversation::lateReply, this,
            [this](QChar address, const QString&) { busHealth->late(address); });
    busScan = new BusScan(m_ctx, w, *port, *dispatch);
    // Closing the window ends a running scan first.
    stopActivities.append([this] { busScan->cancel(); });

    w.registerCommand(QStringLiteral("mnuBusHealth"), [this] { showBusHealth(); });
    w.registerCommand(QStringLiteral("mnuScanBus"), [this] {
        // Refused with its reason before the dialog opens.
        const QString refused = busScan->refusal();
        if (!refused.isEmpty()) {
            m_ctx.prompts.inform(QStringLiteral("System Monitor"), refused, OperatorPrompts::Icon::Warning);
            return;
        }
        scanDialog()->exec();
    });
}

void DraveloApp::showBusHealth() {
    // One window, kept for the whole run: it shows the figures of every run of either monitor.
    if (!healthWindow)
        healthWindow = new frmBusHealth(m_ctx, *busHealth, m_win.get());
    healthWindow->show();
    healthWindow->raise();
    healthWindow->activateWindow();
}

std::unique_ptr<frmBusScan> DraveloApp::scanDialog() {
    return std::make_unique<frmBusScan>(m_ctx, *busScan, *currentDevice, m_win.get());
}
