// Pictures drawn with QPainter, so the program ships no image taken from anywhere else.
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace pictures {

namespace {
// A square, fully transparent pixmap, so whatever is not drawn on shows the toolbar behind it.
QPixmap canvas(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// Draws a sheet of paper in the 16-pixel grid. The cut from (10.5,1.5) to (13.5,4.5) is the folded
// top-right corner. Four grey text lines are drawn at y 6.5, 8.5, 10.5 and 12.5. The half-pixel
// coordinates put 1-pixel pens on pixel centres.
void page(QPainter& p, QColor fill = QColor(250, 250, 245)) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(fill);
    QPolygonF sheet;
    sheet << QPointF(2.5, 1.5) << QPointF(10.5, 1.5) << QPointF(13.5, 4.5) << QPointF(13.5, 14.5)
          << QPointF(2.5, 14.5);
    p.drawPolygon(sheet);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (int y = 6; y <= 12; y += 2)
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
}

// A filled 8-pixel circle in the bottom-right quarter (8 to 16 on both axes), drawn after the page
// so it lies on top. The white bar makes a minus sign, and the vertical bar added when plus is
// true turns it into a plus.
void badge(QPainter& p, QColor c, bool plus) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(8, 8, 8, 8));
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(10, 12), QPointF(14, 12));
    if (plus)
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
}

// Draws one bold 8-pixel character centred in the 9-pixel box at the top-left, clear of the
// badge's quarter.
void letter(QPainter& p, const QString& s, QColor c) {
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(2, 2, 9, 9), Qt::AlignCenter, s);
}

// A single thick, round-capped curve from (3,5) bending down to (13,14); the caller's colour tells
// dial from hang up.
void handset(QPainter& p, QColor c) {
    QPainterPath path;
    path.moveTo(3, 5);
    path.cubicTo(3, 12, 8, 15, 13, 14);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
} // namespace

// The numbers 1 to 12 follow the toolbar order given in Pictures.h. Any other number falls to
// default and returns the blank transparent 16-pixel canvas. Antialiasing is set before any
// drawing, so the half-pixel shapes are smoothed.
QPixmap toolbar(int picture) {
    QPixmap pm = canvas(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case 1: // open communications log
        page(p);
        badge(p, QColor(30, 130, 50), true);
        break;
    case 2: // close communications log
        page(p);
        badge(p, QColor(180, 40, 40), false);
        break;
    case 3: // open auto log
        page(p, QColor(235, 242, 255));
        letter(p, QStringLiteral("A"), QColor(20, 60, 160));
        badge(p, QColor(30, 130, 50), true);
        break;
    case 4: // close auto log
        page(p, QColor(235, 242, 255));
        letter(p, QStringLiteral("A"), QColor(20, 60, 160));
        badge(p, QColor(180, 40, 40), false);
        break;
    case 5: { // single-unit monitor: one gauge
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(200, 30, 30), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(12, 4.5));
        break;
    }
    // The loop uses a 2 by 2 grid: i % 2 gives the column and i / 2 gives the row, with a
    // 7.5-pixel step. For i = 3 the gauge is at (8.5, 8.5) and 6.5 wide, so it ends at 15, inside
    // the 16-pixel canvas.
    case 6: // multi-unit monitor: four small gauges
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(255, 255, 255));
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QRectF(1 + (i % 2) * 7.5, 1 + (i / 2) * 7.5, 6.5, 6.5));
        break;
    case 7: // dial
        handset(p, QColor(30, 120, 40));
        break;
    case 8: // hang up
        handset(p, QColor(180, 40, 40));
        p.setPen(QPen(QColor(180, 40, 40), 1.5));
        p.drawLine(QPointF(10, 2), QPointF(15, 7));
        p.drawLine(QPointF(15, 2), QPointF(10, 7));
        break;
    // A trapezoid shell with five holes in the upper row and four in the lower. The lower row is
    // shifted 1.1 pixels, half of the 2.2 step, so its holes sit between the upper ones.
    case 9: { // port properties: a serial plug
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(120, 140, 170));
        QPolygonF d;
        d << QPointF(1.5, 4.5) << QPointF(14.5, 4.5) << QPointF(12.5, 11.5) << QPointF(3.5, 11.5);
        p.drawPolygon(d);
        p.setBrush(Qt::white);
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QRectF(3 + i * 2.2, 6, 1.6, 1.6));
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QRectF(4.1 + i * 2.2, 8.8, 1.6, 1.6));
        break;
    }
    case 10: // transmit text file
        page(p);
        p.setPen(QPen(QColor(20, 60, 160), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 11), QPointF(14, 11));
        p.drawLine(QPointF(11, 8), QPointF(14, 11));
        p.drawLine(QPointF(11, 14), QPointF(14, 11));
        break;
    case 11: // start recording
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case 12: // stop recorder
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(QColor(70, 70, 70));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    default:
        break;
    }
    return pm;
}

// Drawn in a 24-unit space scaled by size / 24, so size 48 doubles every coordinate. Joined, the
// halves span 3 to 11 and 13 to 21, and the prongs at 11 to 13 bridge the gap. Apart, the halves
// move out to 1 to 9 and 15 to 23, the prongs float at 11.5 to 13.5, and two red strokes are added
// above and below. Green marks joined and red marks apart.
static QPixmap plug(int size, bool joined) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 24.0;
    p.scale(s, s);
    const QColor c = joined ? QColor(20, 150, 50) : QColor(200, 40, 40);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(c);
    // left half
    p.drawRoundedRect(QRectF(joined ? 3 : 1, 8, 8, 8), 2, 2);
    p.drawLine(QPointF(0, 12), QPointF(joined ? 3 : 1, 12));
    // right half with prongs
    p.drawRoundedRect(QRectF(joined ? 13 : 15, 8, 8, 8), 2, 2);
    p.drawLine(QPointF(joined ? 21 : 23, 12), QPointF(24, 12));
    p.setPen(QPen(QColor(60, 60, 60), 1.6));
    const double px = joined ? 11 : 11.5;
    p.drawLine(QPointF(px, 10), QPointF(px + 2, 10));
    p.drawLine(QPointF(px, 14), QPointF(px + 2, 14));
    if (!joined) {
        p.setPen(QPen(QColor(200, 40, 40), 1.5));
        p.drawLine(QPointF(10, 3), QPointF(14, 5));
        p.drawLine(QPointF(10, 21), QPointF(14, 19));
    }
    return pm;
}

QPixmap connected(int size) {
    return plug(size, true);
}
QPixmap notConnected(int size) {
    return plug(size, false);
}

// Each of the four sizes is drawn in a 32-unit space scaled by size / 32, so the same drawing
// gives 16, 32, 48 and 64 pixels. QIcon then picks the nearest size for each use.
QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm = canvas(size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        p.setPen(QPen(QColor(30, 50, 90), 1.5));
        p.setBrush(QColor(235, 242, 255));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(QPen(QColor(30, 50, 90), 1.2));
        // Seven ticks start at -210 degrees and step 40 degrees, ending at +30 (i = 6: -210 +
        // 240). They cover a 240-degree dial arc, each running from radius 9 to 12 around the
        // centre (16,16).
        for (int i = 0; i <= 6; ++i) {
            QTransform t;
            t.translate(16, 16);
            t.rotate(-210 + i * 40);
            p.drawLine(t.map(QPointF(9, 0)), t.map(QPointF(12, 0)));
        }
        p.setPen(QPen(QColor(200, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(23, 9));
        p.setBrush(QColor(30, 50, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(13.5, 13.5, 5, 5));
        // The painter is ended before the pixmap is handed to the icon, so all drawing on that
        // size is finished first.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace pictures
