// The main window's trend dock and its menu items: "&Trend" in Device > View, the two exports in File.
#include "frmTerminal.h"

#include <QMenuBar>
#include <QScreen>

#include <algorithm>

void frmTerminal::buildTrendDock() {
    // Ctrl+Shift+T: no other item of the window uses it (Ctrl+T is Transmit).
    mnuView->addSeparator();
    mnuTrend = addItem(mnuView, "mnuTrend", QStringLiteral("&Trend"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    mnuTrend->setCheckable(true);
    // The View submenu is held off while a mode runs and on RS-232; the shortcut still reaches the item
    // through the window, so the trend can be shown while the monitor it follows runs.
    addAction(mnuTrend);

    mnuTrendData = new QAction(QStringLiteral("Save Trend &Data..."), this);
    mnuTrendPicture = new QAction(QStringLiteral("Save Trend &Picture..."), this);
    mnuTrendData->setObjectName(QStringLiteral("mnuTrendData"));
    mnuTrendPicture->setObjectName(QStringLiteral("mnuTrendPicture"));
    for (QAction* a : {mnuTrendData, mnuTrendPicture}) {
        mnuFile->insertAction(mnuFileExit, a);
        const QString itemName = a->objectName();
        connect(a, &QAction::triggered, this, [this, itemName] { runCommand(itemName); });
    }
    mnuFile->insertSeparator(mnuFileExit);

    dockTrend = new QDockWidget(QStringLiteral("Trend"), this);
    dockTrend->setObjectName(QStringLiteral("dockTrend"));
    dockTrend->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    dockTrend->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::BottomDockWidgetArea, dockTrend);
    dockTrend->hide();
}

void frmTerminal::showTrendDock(bool shown) {
    // The panes have fixed places in the client area: a window too low for them and the dock grows.
    if (shown && dockTrend->isHidden()) {
        const int needed =
            menuBar()->sizeHint().height() + kClientAreaHeight + dockTrend->sizeHint().height();
        if (height() < needed) {
            // Never taller than the screen: the dock gives up height first, and the window stays on it.
            const QScreen* sc = screen();
            const QRect room = sc ? sc->availableGeometry() : QRect();
            const int frame = frameGeometry().height() - height();
            resize(width(), room.isValid() ? std::min(needed, room.height() - frame) : needed);
            if (room.isValid() && !room.contains(frameGeometry()))
                move(x(), room.y() + std::max(0, (room.height() - frameGeometry().height()) / 2));
        }
    }
    dockTrend->setVisible(shown);
    setCommandChecked(QStringLiteral("mnuTrend"), shown);
}
