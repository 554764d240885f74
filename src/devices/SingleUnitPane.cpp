// The single-unit pane's widgets and their look.
#include "SingleUnitPane.h"

#include <QApplication>
#include <QPalette>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
QLabel* caption(const QString& text, const char* name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// How a value label looks. Drawn with a palette and a plain frame rather than a style sheet: the labels
// change many times a second and style-sheet painting costs several times as much.
struct Look {
    QColor background; // invalid: the base colour
    QColor text;       // invalid: the normal text colour
    int pointSize = 0; // 0: the normal size
    bool bold = false;
};

// Both colours are set on every call. An invalid text colour falls back to the application
// palette's WindowText, not the label's current one. That is how setAlarmFlash and setTotalReached
// undo an earlier red.
void applyLook(QLabel* l, const Look& look) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, look.background.isValid() ? look.background : pal.color(QPalette::Base));
    pal.setColor(QPalette::WindowText,
                 look.text.isValid() ? look.text : QApplication::palette().color(QPalette::WindowText));
    l->setPalette(pal);
}

QLabel* valueLabel(const char* name, QWidget* parent, Qt::Alignment align, const Look& look) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
    l->setMargin(3);
    l->setAutoFillBackground(true);
    // The font is touched only when a size or bold is asked for, so Look{} keeps the inherited
    // font.
    if (look.pointSize > 0 || look.bold) {
        QFont f = l->font();
        if (look.pointSize > 0)
            f.setPointSize(look.pointSize);
        f.setBold(look.bold);
        l->setFont(f);
    }
    applyLook(l, look);
    return l;
}

// When an alarm label is idle, its background is the application's button colour and its text is
// normal.
Look alarmIdle() {
    return Look{QApplication::palette().color(QPalette::Button), {}, 0, false};
}
Look alarmRed() {
    return Look{QColor(0xe0, 0, 0), Qt::white, 0, false};
}
} // namespace

// The constructor installs a layout on fraSD, so fraSD must not have one already. The pane fills
// the frame with 8 px margins.
SingleUnitPane::SingleUnitPane(QGroupBox* fraSD) : QWidget(fraSD) {
    setObjectName(QStringLiteral("singleUnitPane"));
    auto* outer = new QVBoxLayout(fraSD);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    // The caption font is the pane's own font, made bold at 1.15 times its size.
    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.15);
    captionFont.setBold(true);

    auto* lblDevice = caption(QStringLiteral("Device:"), "lblDevice", this);
    auto* lblReading = caption(QStringLiteral("Reading:"), "lblReading", this);
    auto* lblSetPoint = caption(QStringLiteral("Set Point"), "lblSetPoint", this);
    for (QLabel* c : {lblDevice, lblReading, lblSetPoint})
        c->setFont(captionFont);

    // This Look is ordered background, text, size, bold, unlike the multi-unit panes' Look. The
    // number is bold red on green at 16 pt.
    lblDNumber = valueLabel("lblDNumber", this, Qt::AlignHCenter,
                            Look{QColor(0x3c, 0xb0, 0x43), QColor(0xd0, 0, 0), 16, true});
    lblDNumber->setMinimumWidth(64);
    lblDName = valueLabel("lblDName", this, Qt::AlignHCenter, Look{{}, {}, 12, false});
    lblRead = valueLabel("lblRead", this, Qt::AlignRight,
                         Look{QColor(0xff, 0xff, 0xc0), QColor(0xd0, 0, 0), 30, true});
    lblRead->setMinimumWidth(260);
    lblSetP = valueLabel("lblSetP", this, Qt::AlignRight, Look{Qt::white, {}, 20, false});
    lblEU = caption(QString(), "lblEU", this);
    QFont euFont = font();
    euFont.setPointSizeF(euFont.pointSizeF() * 1.6);
    euFont.setBold(true);
    lblEU->setFont(euFont);

    // The range of 0 to 1100 matches the multi-unit bars, but the page step is 1. A track click
    // therefore moves the set point by one, the same as an arrow.
    hscSetP = new QScrollBar(Qt::Horizontal, this);
    hscSetP->setObjectName(QStringLiteral("hscSetP"));
    hscSetP->setRange(0, 1100);
    hscSetP->setSingleStep(1);
    hscSetP->setPageStep(1);
    hscSetP->setMinimumHeight(20);

    grid->addWidget(lblDevice, 0, 0);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(lblDNumber);
    deviceRow->addWidget(lblDName, 1);
    grid->addLayout(deviceRow, 0, 1, 1, 2);
    grid->addWidget(lblReading, 1, 0);
    grid->addWidget(lblRead, 1, 1);
    grid->addWidget(lblEU, 1, 2);
    grid->addWidget(lblSetPoint, 2, 0);
    grid->addWidget(lblSetP, 2, 1);
    grid->addWidget(hscSetP, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // Alarm frame; its ON / OFF button stays outside it, so a disabled frame can be switched on again.
    fraDSA = new QGroupBox(QStringLiteral("Alarm"), this);
    fraDSA->setObjectName(QStringLiteral("fraDSA"));
    auto* alarmGrid = new QGridLayout(fraDSA);
    lblAH = valueLabel("lblAH", fraDSA, Qt::AlignRight, alarmIdle());
    lblAL = valueLabel("lblAL", fraDSA, Qt::AlignRight, alarmIdle());
    alarmGrid->addWidget(caption(QStringLiteral("H:"), "lblH", fraDSA), 0, 0);
    alarmGrid->addWidget(lblAH, 0, 1);
    alarmGrid->addWidget(caption(QStringLiteral("L:"), "lblL", fraDSA), 1, 0);
    alarmGrid->addWidget(lblAL, 1, 1);
    alarmGrid->setColumnStretch(1, 1);
    // The alarm and totalizer frames start disabled; enableTotalStop is what enables fraTS.
    fraDSA->setEnabled(false);

    fraTS = new QGroupBox(QStringLiteral("Totalizer"), this);
    fraTS->setObjectName(QStringLiteral("fraTS"));
    auto* totalGrid = new QGridLayout(fraTS);
    lblTS = valueLabel("lblTS", fraTS, Qt::AlignRight, Look{});
    lblTO = valueLabel("lblTO", fraTS, Qt::AlignRight, Look{});
    totalGrid->addWidget(caption(QStringLiteral("TS:"), "lblTSCaption", fraTS), 0, 0);
    totalGrid->addWidget(lblTS, 0, 1);
    totalGrid->addWidget(caption(QStringLiteral("TO:"), "lblTOCaption", fraTS), 1, 0);
    totalGrid->addWidget(lblTO, 1, 1);
    totalGrid->setColumnStretch(1, 1);
    fraTS->setEnabled(false);
    // This call must come after lblTO exists. It clears m_totalReached and sets the TO label's
    // normal text colour.
    setTotalReached(false);

    cmdAContr = new QPushButton(QStringLiteral("ON / OFF"), this);
    cmdAContr->setObjectName(QStringLiteral("cmdAContr"));
    cmdTReset = new QPushButton(QStringLiteral("RESET"), this);
    cmdTReset->setObjectName(QStringLiteral("cmdTReset"));
    cmdTcontr = new QPushButton(QStringLiteral("ON / OFF"), this);
    cmdTcontr->setObjectName(QStringLiteral("cmdTcontr"));

    auto* bottom = new QHBoxLayout;
    auto* alarmColumn = new QVBoxLayout;
    alarmColumn->addWidget(fraDSA);
    alarmColumn->addWidget(cmdAContr);
    auto* totalColumn = new QVBoxLayout;
    totalColumn->addWidget(fraTS);
    auto* totalButtons = new QHBoxLayout;
    totalButtons->addWidget(cmdTReset);
    totalButtons->addWidget(cmdTcontr);
    totalColumn->addLayout(totalButtons);
    bottom->addLayout(alarmColumn, 1);
    bottom->addLayout(totalColumn, 1);
    grid->addLayout(bottom, 4, 0, 1, 3);
    // The empty row 5 takes all extra height, so the rows above stay packed at the top.
    grid->setRowStretch(5, 1);
}

// The dynamic "flashing" property records the state, so isFlashing reads it back instead of
// comparing colours.
void SingleUnitPane::setAlarmFlash(QLabel* label, bool red) {
    label->setProperty("flashing", red);
    applyLook(label, red ? alarmRed() : alarmIdle());
}

// On a label never passed to setAlarmFlash, the property is absent and toBool() gives false.
bool SingleUnitPane::isFlashing(const QLabel* label) const {
    return label->property("flashing").toBool();
}

// When the total is reached, the TO text turns red; otherwise applyLook's fallback restores the
// normal text colour.
void SingleUnitPane::setTotalReached(bool reached) {
    m_totalReached = reached;
    applyLook(lblTO, Look{{}, reached ? QColor(0xe0, 0, 0) : QColor(), 0, false});
}

// The view is parented to fraSD, so it is deleted with the frame. The pane is created here and
// placed inside fraSD by its own constructor.
SingleUnitPaneView::SingleUnitPaneView(QGroupBox& fraSD)
    : QObject(&fraSD), m_frame(fraSD), m_pane(new SingleUnitPane(&fraSD)) {}

// Every scroll bar change goes straight to the monitor, including setValue calls made by the
// program.
void SingleUnitPaneView::follow(SingleUnitMonitor& monitor) {
    connect(m_pane->hscSetP, &QScrollBar::valueChanged, &monitor, &SingleUnitMonitor::onSetPointScroll);
    connect(m_pane->cmdTReset, &QPushButton::clicked, &monitor, &SingleUnitMonitor::cmdTReset_Click);
    connect(m_pane->cmdTcontr, &QPushButton::clicked, &monitor, &SingleUnitMonitor::cmdTcontr_Click);
    connect(m_pane->cmdAContr, &QPushButton::clicked, &monitor, &SingleUnitMonitor::cmdAContr_Click);
}

void SingleUnitPaneView::showPane(bool shown) {
    if (!shown) {
        m_frame.hide();
        return;
    }
    m_frame.show();
    m_frame.raise();
}

void SingleUnitPaneView::showDevice(const QString& number, const QString& name, const QString& unit) {
    m_pane->lblDNumber->setText(number);
    m_pane->lblDName->setText(name);
    m_pane->lblEU->setText(unit);
}

// An empty text clears the label and returns early, leaving the tooltip and enabled state as they
// were.
void SingleUnitPaneView::showReading(const QString& text, const QString& toolTip) {
    if (text.isEmpty()) {
        m_pane->lblRead->clear();
        return;
    }
    m_pane->lblRead->setText(text);
    m_pane->lblRead->setToolTip(toolTip);
    m_pane->lblRead->setEnabled(true);
}

// The stop total is written only when enabling. Disabling keeps the last value, shown greyed in
// the disabled frame.
void SingleUnitPaneView::enableTotalStop(bool enabled, const QString& stopTotal) {
    m_pane->fraTS->setEnabled(enabled);
    if (enabled)
        m_pane->lblTS->setText(stopTotal);
}
