// The single-unit pane's widgets and their look.
#include "SingleUnitPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
QLabel* caption(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QLabel* valueLabel(const char* name, QWidget* parent, Qt::Alignment align, const QString& style)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel#%1 { border: 1px solid #5a5a5a; padding: 2px 6px; %2 }")
                         .arg(QLatin1String(name), style));
    return l;
}

const QString kAlarmIdle = QStringLiteral("background-color: palette(button);");
const QString kAlarmRed = QStringLiteral("background-color: #e00000; color: white;");
} // namespace

SingleUnitPane::SingleUnitPane(QGroupBox* fraSD) : QWidget(fraSD)
{
    setObjectName(QStringLiteral("singleUnitPane"));
    auto* outer = new QVBoxLayout(fraSD);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.15);
    captionFont.setBold(true);

    auto* lblDevice = caption(QStringLiteral("Device:"), "lblDevice", this);
    auto* lblReading = caption(QStringLiteral("Reading:"), "lblReading", this);
    auto* lblSetPoint = caption(QStringLiteral("Set Point"), "lblSetPoint", this);
    for (QLabel* c : {lblDevice, lblReading, lblSetPoint})
        c->setFont(captionFont);

    lblDNumber = valueLabel("lblDNumber", this, Qt::AlignHCenter,
                            QStringLiteral("color: #d00000; background-color: #3cb043; font-size: 16pt; font-weight: bold;"));
    lblDNumber->setMinimumWidth(64);
    lblDName = valueLabel("lblDName", this, Qt::AlignHCenter,
                          QStringLiteral("background-color: palette(base); font-size: 12pt;"));
    lblRead = valueLabel("lblRead", this, Qt::AlignRight,
                         QStringLiteral("color: #d00000; background-color: #ffffc0; font-size: 30pt; font-weight: bold;"));
    lblRead->setMinimumWidth(260);
    lblSetP = valueLabel("lblSetP", this, Qt::AlignRight,
                         QStringLiteral("background-color: palette(highlighted-text); font-size: 20pt;"));
    lblEU = caption(QString(), "lblEU", this);
    QFont euFont = font();
    euFont.setPointSizeF(euFont.pointSizeF() * 1.6);
    euFont.setBold(true);
    lblEU->setFont(euFont);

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
    lblAH = valueLabel("lblAH", fraDSA, Qt::AlignRight, kAlarmIdle);
    lblAL = valueLabel("lblAL", fraDSA, Qt::AlignRight, kAlarmIdle);
    alarmGrid->addWidget(caption(QStringLiteral("H:"), "lblH", fraDSA), 0, 0);
    alarmGrid->addWidget(lblAH, 0, 1);
    alarmGrid->addWidget(caption(QStringLiteral("L:"), "lblL", fraDSA), 1, 0);
    alarmGrid->addWidget(lblAL, 1, 1);
    alarmGrid->setColumnStretch(1, 1);
    fraDSA->setEnabled(false);

    fraTS = new QGroupBox(QStringLiteral("Totalizer"), this);
    fraTS->setObjectName(QStringLiteral("fraTS"));
    auto* totalGrid = new QGridLayout(fraTS);
    lblTS = valueLabel("lblTS", fraTS, Qt::AlignRight, QStringLiteral("background-color: palette(base);"));
    lblTO = valueLabel("lblTO", fraTS, Qt::AlignRight, QString());
    totalGrid->addWidget(caption(QStringLiteral("TS:"), "lblTSCaption", fraTS), 0, 0);
    totalGrid->addWidget(lblTS, 0, 1);
    totalGrid->addWidget(caption(QStringLiteral("TO:"), "lblTOCaption", fraTS), 1, 0);
    totalGrid->addWidget(lblTO, 1, 1);
    totalGrid->setColumnStretch(1, 1);
    fraTS->setEnabled(false);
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
    grid->setRowStretch(5, 1);
}

void SingleUnitPane::setAlarmFlash(QLabel* label, bool red)
{
    label->setProperty("flashing", red);
    label->setStyleSheet(QStringLiteral("QLabel#%1 { border: 1px solid #5a5a5a; padding: 2px 6px; %2 }")
                             .arg(label->objectName(), red ? kAlarmRed : kAlarmIdle));
}

bool SingleUnitPane::isFlashing(const QLabel* label) const { return label->property("flashing").toBool(); }

void SingleUnitPane::setTotalReached(bool reached)
{
    m_totalReached = reached;
    lblTO->setStyleSheet(QStringLiteral("QLabel#lblTO { border: 1px solid #5a5a5a; padding: 2px 6px; "
                                        "background-color: palette(base); color: %1; }")
                             .arg(reached ? QStringLiteral("#e00000") : QStringLiteral("palette(window-text)")));
}
