// The program pane's widgets and their look.
#include "ProgramPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Every caption is vertically centred whatever horizontal alignment is asked, and carries `name`
// as its object name.
QLabel* caption(const QString& text, const char* name, QWidget* parent, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QLabel* valueLabel(const char* name, QWidget* parent, const QColor& text, const QColor& back,
                   qreal pointScale, int minWidth) {
    // Palette and font rather than a style sheet: these labels change on every tick, and a style sheet makes
    // each repaint go through the style sheet engine.
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(minWidth);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setMargin(2);
    // Without auto fill the label paints no background, and the palette's Window colour (the pale
    // yellow of the two big values) would not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    l->setPalette(pal);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * pointScale);
    // Only the large values are bold: a scale of 2.0 (lblRe, lblTest) is bold, 1.3 (step,
    // duration, value to approach) is not.
    f.setBold(pointScale > 1.5);
    l->setFont(f);
    return l;
}

// A bar starts empty at 0 of 0 to `maximum` and shows no percentage text.
QProgressBar* bar(const char* name, int maximum, QWidget* parent) {
    auto* b = new QProgressBar(parent);
    b->setObjectName(QLatin1String(name));
    b->setRange(0, maximum);
    b->setValue(0);
    b->setTextVisible(false);
    b->setMinimumHeight(18);
    return b;
}

// Scale labels spread evenly under a bar: the first at its left end, the last at its right end, or with
// `inset` a gap of the same size before the first and after the last (steps 1 to 12 on a bar of 0 to 13).
QWidget* scale(const QStringList& marks, const char* name, QWidget* parent, bool inset = false) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    // With n marks there are n - 1 stretches between labels, and inset adds one at each end, so n
    // + 1 equal gaps: the 12 step marks give 13 gaps, matching ProgressBar1's range of 0 to 13, so
    // mark k sits near value k.
    if (inset)
        row->addStretch(1);
    for (int i = 0; i < marks.size(); ++i) {
        if (i > 0)
            row->addStretch(1);
        auto* l = new QLabel(marks[i], w);
        // Child names count from 0 whatever the mark says: the step scale's "1" is
        // lblStepScale(0).
        l->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i));
        row->addWidget(l);
    }
    if (inset)
        row->addStretch(1);
    return w;
}
} // namespace

ProgramPane::ProgramPane(QGroupBox* fraProg) : QWidget(fraProg) {
    setObjectName(QStringLiteral("programPane"));
    // This layout becomes fraProg's own, holding only the pane; Qt refuses a second layout, so
    // fraProg must have none yet.
    auto* outer = new QVBoxLayout(fraProg);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    QFont captionFont = font();
    captionFont.setBold(true);

    // The two big values are red on pale yellow; the smaller ones take the palette's Base and Text
    // so they follow the theme.
    const QColor red(0xd0, 0, 0);
    const QColor yellow(0xff, 0xff, 0xc0);
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    lblRe = valueLabel("lblRe", this, red, yellow, 2.0, 200);
    lblTest = valueLabel("lblTest", this, red, yellow, 2.0, 200);
    lblStep = valueLabel("lblStep", this, text, base, 1.3, 60);
    lblDur = valueLabel("lblDur", this, text, base, 1.3, 90);
    lblVtA = valueLabel("lblVtA", this, text, base, 1.3, 90);
    // lblEU1 starts empty; the runner writes the current engineering unit into it at the start of
    // a run.
    lblEU1 = caption(QString(), "lblEU1", this);

    auto* capRe = caption(QStringLiteral("Reading:"), "lblReCaption", this);
    auto* capSP = caption(QStringLiteral("Set Point"), "lblTestCaption", this);
    for (QLabel* c : {capRe, capSP, lblEU1})
        c->setFont(captionFont);
    grid->addWidget(capRe, 0, 0);
    grid->addWidget(lblRe, 0, 1);
    grid->addWidget(lblEU1, 0, 2);
    grid->addWidget(capSP, 1, 0);
    grid->addWidget(lblTest, 1, 1);
    grid->addWidget(caption(QStringLiteral("%F.S."), "lblTestUnit", this), 1, 2);

    // Step, duration and value to approach on one row under the two big values.
    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(6);
    stepRow->addWidget(caption(QStringLiteral("Current Step:"), "lblStepCaption", this));
    stepRow->addWidget(lblStep);
    stepRow->addSpacing(16);
    stepRow->addWidget(caption(QStringLiteral("Duration:"), "lblDurCaption", this));
    stepRow->addWidget(lblDur);
    stepRow->addWidget(caption(QStringLiteral("Sec."), "lblDurUnit", this));
    stepRow->addSpacing(16);
    stepRow->addWidget(caption(QStringLiteral("Value to Appr."), "lblVtACaption", this));
    stepRow->addWidget(lblVtA);
    stepRow->addWidget(caption(QStringLiteral("%F.S."), "lblVtAUnit", this));
    stepRow->addStretch(1);
    // The row spans all four grid columns so its widths do not depend on the value column.
    grid->addLayout(stepRow, 2, 0, 1, 4);

    // ProgressBar1 runs to 13 rather than 12 so that, with the inset scale below, step n lands
    // under mark n and neither end is a step.
    ProgressBar1 = bar("ProgressBar1", 13, this);
    ProgressBar2 = bar("ProgressBar2", 100, this);
    grid->addWidget(caption(QStringLiteral("Program Step"), "lblBar1Caption", this), 3, 0);
    grid->addWidget(ProgressBar1, 3, 1, 1, 3);
    QStringList steps;
    for (int n = 1; n <= 12; ++n)
        steps << QString::number(n);
    grid->addWidget(scale(steps, "lblStepScale", this, true), 4, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Set Point [%F.S.]"), "lblBar2Caption", this), 5, 0);
    grid->addWidget(ProgressBar2, 5, 1, 1, 3);
    grid->addWidget(
        scale({QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("100")}, "lblSPScale", this), 6, 1,
        1, 3);

    // The runner hides this box outside a run and shows it, checked as the loop setting stands,
    // when a run starts.
    chkLoop = new QCheckBox(QStringLiteral("Program Loop"), this);
    chkLoop->setObjectName(QStringLiteral("chkLoop"));
    Command1 = new QPushButton(QStringLiteral("Quit"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkLoop);
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    grid->addLayout(buttons, 7, 0, 1, 4);
    // Column 3 takes the spare width, so captions, values and units keep their natural widths.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(8, 1);
    // The spacer gives row 8 an item so that row exists, and its stretch takes the leftover
    // height, keeping the content at the top.
    grid->addItem(new QSpacerItem(0, 0), 8, 0);
}
