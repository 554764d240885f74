// Centring windows on their screen.
#include "ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centreOnScreen(QWidget& window, const QWidget* reference) {
    QScreen* screen = reference && reference->screen() ? reference->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect r = screen->availableGeometry();
    // The spare room is halved with integer division. An 800-wide window in a 1920-wide area
    // starting at x 0 lands at x 560; adding the area's offset keeps it on that screen.
    window.move(r.x() + (r.width() - window.width()) / 2, r.y() + (r.height() - window.height()) / 2);
}
