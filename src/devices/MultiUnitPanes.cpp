// The multi-unit panes' widgets and their look.
#include "MultiUnitPanes.h"

#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace {
// Builds an object name carrying the pane index, for example indexed("fraMD", 3) gives "fraMD(3)".
QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

QLabel* caption(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A bordered value label. Drawn with the palette rather than a style sheet: these labels change many times
// a second, and palette painting costs a fraction of style sheet painting.
struct Look {
    QColor text;       // invalid: the palette's
    QColor background; // invalid: the base colour
    double scale = 1.0;
    bool bold = false;
};

// Builds one framed, plain-text value label. Its look comes from the palette and font only, so
// later text changes repaint cheaply.
QLabel* valueLabel(const QString& name, QWidget* parent, Qt::Alignment align, const Look& look) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long text never widens the pane
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setMargin(2);
    // Without autoFillBackground, the Window colour set below would not be painted behind the
    // text.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, look.background.isValid() ? look.background : pal.color(QPalette::Base));
    if (look.text.isValid())
        pal.setColor(QPalette::WindowText, look.text);
    l->setPalette(pal);
    QFont f = l->font();
    // Scales the inherited point size. With scale 2.0, a 9 pt font becomes 18 pt; the default 1.0
    // leaves it unchanged.
    f.setPointSizeF(f.pointSizeF() * look.scale);
    f.setBold(look.bold);
    l->setFont(f);
    return l;
}

// All set point bars of both views share this setup. A track click moves the value by 10, an arrow
// click by 1.
QScrollBar* setPointBar(const QString& name, QWidget* parent) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(0, 1100); // up to 110% of full scale
    bar->setSingleStep(1);
    bar->setPageStep(10);
    bar->setMinimumHeight(18);
    return bar;
}

// Each pane frame gets a grey fill and starts hidden; fillPane shows it and hidePane hides it
// again.
QGroupBox* paneFrame(const QString& name, QWidget* parent) {
    auto* f = new QGroupBox(parent);
    f->setObjectName(name);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, QColor(0xc8, 0xc8, 0xc8));
    f->setPalette(pal);
    f->hide();
    return f;
}

const QColor kRed(0xd0, 0x00, 0x00);
const QColor kGreen(0x3c, 0xb0, 0x43);
const QColor kLightYellow(0xff, 0xff, 0xc0);

// Lays out one pane of the four-pane view on a three-column grid. Captions go in column 0, values
// in the stretching column 1 and the unit in column 2. The device row and the scroll bar span the
// value and unit columns, or all three.
MultiPane fourPane(int i, QWidget* parent) {
    MultiPane p;
    p.frame = paneFrame(indexed("fraMD", i), parent);
    auto* grid = new QGridLayout(p.frame);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    // This Look is ordered text, background, scale, bold. The number is bold red on green at 1.5
    // times the size.
    p.number = valueLabel(indexed("lblMDNum", i), p.frame, Qt::AlignHCenter, {kRed, kGreen, 1.5, true});
    p.number->setMinimumWidth(48);
    // A Fixed policy replaces the Ignored one valueLabel set. The number keeps its size (at least
    // 48 px) while the name takes the row's stretch.
    p.number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    p.name = valueLabel(indexed("lblMDName", i), p.frame, Qt::AlignHCenter, {});
    p.reading = valueLabel(indexed("lblMDRe", i), p.frame, Qt::AlignRight, {kRed, kLightYellow, 2.0, true});
    p.setPoint = valueLabel(indexed("lblMDSP", i), p.frame, Qt::AlignRight, {{}, {}, 1.4, false});
    // The unit is a caption, not a value label, so it has no frame or fill; only its font is made
    // bold and 1.2 times larger.
    p.unit = caption(QString(), indexed("lblMDEU", i), p.frame);
    QFont unitFont = p.unit->font();
    unitFont.setBold(true);
    unitFont.setPointSizeF(unitFont.pointSizeF() * 1.2);
    p.unit->setFont(unitFont);
    p.unit->setMinimumWidth(48);
    p.scroll = setPointBar(indexed("hscMD", i), p.frame);

    grid->addWidget(caption(QStringLiteral("Device:"), indexed("lblMDDevice", i), p.frame), 0, 0);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(p.number);
    deviceRow->addWidget(p.name, 1);
    grid->addLayout(deviceRow, 0, 1, 1, 2);
    grid->addWidget(caption(QStringLiteral("Reading:"), indexed("lblMDReading", i), p.frame), 1, 0);
    grid->addWidget(p.reading, 1, 1);
    grid->addWidget(p.unit, 1, 2);
    grid->addWidget(caption(QStringLiteral("Set Point"), indexed("lblMDSetPoint", i), p.frame), 2, 0);
    grid->addWidget(p.setPoint, 2, 1);
    grid->addWidget(p.scroll, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    return p;
}

// The eight-pane layout is narrower: two columns with every row stacked. Captions sit in column 0,
// and the number, name and scroll bar span both columns.
MultiPane eightPane(int i, QWidget* parent) {
    MultiPane p;
    p.frame = paneFrame(indexed("fraMD8", i), parent);
    auto* grid = new QGridLayout(p.frame);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    p.number = valueLabel(indexed("lblMD8Num", i), p.frame, Qt::AlignHCenter, {kRed, kGreen, 1.2, true});
    p.name = valueLabel(indexed("lblMD8Name", i), p.frame, Qt::AlignHCenter, {});
    p.reading = valueLabel(indexed("lblMD8RE", i), p.frame, Qt::AlignRight, {kRed, kLightYellow, 1.3, true});
    // An empty Look keeps the palette's text colour, the base background and the inherited size.
    p.setPoint = valueLabel(indexed("lblMD8SP", i), p.frame, Qt::AlignRight, {});
    p.unit = caption(QString(), indexed("lblMD8EU", i), p.frame);
    p.scroll = setPointBar(indexed("HScMD8", i), p.frame);

    grid->addWidget(p.number, 0, 0, 1, 2);
    grid->addWidget(p.name, 1, 0, 1, 2);
    grid->addWidget(caption(QStringLiteral("Re:"), indexed("lblMD8ReCaption", i), p.frame), 2, 0);
    grid->addWidget(p.reading, 2, 1);
    grid->addWidget(caption(QStringLiteral("SP:"), indexed("lblMD8SPCaption", i), p.frame), 3, 0);
    grid->addWidget(p.setPoint, 3, 1);
    grid->addWidget(p.scroll, 4, 0, 1, 2);
    grid->addWidget(caption(QStringLiteral("EU:"), indexed("lblMD8EUCaption", i), p.frame), 5, 0);
    grid->addWidget(p.unit, 5, 1);
    grid->setColumnStretch(1, 1);
    return p;
}

// Panes are numbered row by row. Pane i goes to row i / columns and column i % columns; with four
// columns, pane 5 lands at row 1, column 1.
QList<MultiPane> build(QGroupBox* view, int rows, int columns, MultiPane (*makePane)(int, QWidget*)) {
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    QList<MultiPane> panes;
    for (int i = 0; i < rows * columns; ++i) {
        MultiPane p = makePane(i, view);
        grid->addWidget(p.frame, i / columns, i % columns);
        panes << p;
    }
    // Hidden panes keep their cell, so the page's layout does not jump when the last page is short.
    for (int r = 0; r < rows; ++r)
        grid->setRowStretch(r, 1);
    // Equal stretch factors give every cell the same share of the view, whatever its pane holds.
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    for (const MultiPane& p : panes) {
        // Only the retain-size flag is changed; the frame's other size policy settings stay as
        // they were.
        QSizePolicy sp = p.frame->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        p.frame->setSizePolicy(sp);
    }
    return panes;
}
} // namespace

QList<MultiPane> buildFourPanes(QGroupBox* fraMulti) {
    return build(fraMulti, 2, 2, &fourPane);
}
QList<MultiPane> buildEightPanes(QGroupBox* fraMulti8) {
    return build(fraMulti8, 2, 4, &eightPane);
}

// m_paneCount is a reference to the caller's int, which must outlive this object. panes() reads it
// on every call, so a later change of the int switches the set used by all methods. Both pane sets
// are built here.
MultiUnitPaneView::MultiUnitPaneView(const Frames& frames, const int& paneCount, QObject* parent)
    : QObject(parent), m_frames(frames), m_paneCount(paneCount), m_four(buildFourPanes(&frames.fraMulti)),
      m_eight(buildEightPanes(&frames.fraMulti8)) {}

void MultiUnitPaneView::follow(MultiUnitMonitor& monitor) {
    connect(&m_frames.cmdRightSh, &QPushButton::clicked, &monitor, &MultiUnitMonitor::cmdRightSh_Click);
    connect(&m_frames.cmdLeftSh, &QPushButton::clicked, &monitor, &MultiUnitMonitor::cmdLeftSh_Click);
    // The bars of both sets are connected once. The captured view pointer tells the lambda which
    // set a bar belongs to, and i is the pane's index within that set.
    for (const QList<MultiPane>* view : {&m_four, &m_eight}) {
        for (int i = 0; i < view->size(); ++i) {
            // The view comparison runs on every value change, so after the count switches, the
            // hidden set's bars stop reaching the monitor. Moving a bar from code also emits
            // valueChanged.
            connect((*view)[i].scroll, &QScrollBar::valueChanged, &monitor,
                    [this, view, i, &monitor](int value) {
                        // Only the bars of the view shown enter set points.
                        if (view == &panes())
                            monitor.onSetPointScroll(i, value);
                    });
        }
    }
}

// index must be below paneSlots() for the set chosen by m_paneCount; it is not checked here.
void MultiUnitPaneView::fillPane(int index, const QString& number, const QString& name, const QString& unit) {
    const MultiPane& p = panes()[index];
    p.frame->show();
    p.number->setText(number);
    p.name->setText(name);
    p.unit->setText(unit);
}

void MultiUnitPaneView::hidePane(int index) {
    panes()[index].frame->hide();
}

void MultiUnitPaneView::showReading(int index, const QString& text, const QString& toolTip) {
    panes()[index].reading->setText(text);
    panes()[index].reading->setToolTip(toolTip);
}

// Only the text is cleared; the tooltip from the last showReading stays.
void MultiUnitPaneView::clearReading(int index) {
    panes()[index].reading->clear();
}

void MultiUnitPaneView::showSetPoint(int index, const QString& text) {
    panes()[index].setPoint->setText(text);
}

// The frame shown is picked by the same m_paneCount test as panes(). When viewMarked is false, the
// frame's visibility is left alone, while the paging buttons always follow running.
void MultiUnitPaneView::showRunning(bool running, bool viewMarked) {
    QGroupBox& view = m_paneCount == 8 ? m_frames.fraMulti8 : m_frames.fraMulti;
    if (viewMarked)
        view.setVisible(running);
    m_frames.cmdRightSh.setVisible(running);
    m_frames.cmdLeftSh.setVisible(running);
    if (running) {
        // raise() puts the view and the buttons above their sibling widgets, so frames placed in
        // the same area do not cover them.
        view.raise();
        m_frames.cmdRightSh.raise();
        m_frames.cmdLeftSh.raise();
    }
}
