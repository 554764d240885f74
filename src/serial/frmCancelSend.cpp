// Transmission window with its Cancel button.
#include "frmCancelSend.h"

#include "LocalWait.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

frmCancelSend::frmCancelSend(QWidget* parent)
    // A fixed dialog border without minimize, maximize or close box, kept above all other windows.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCancelSend"));
    setWindowTitle(QStringLiteral("Dravelo"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(360);
    Label1->setMinimumHeight(2 * fontMetrics().height() + 4);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    layout->addWidget(Label1);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(Command1, &QPushButton::clicked, this, [this] {
        cancelSendRequested = true;
        LocalWait::wake(); // the wait for the output buffer ends at once
    });
}

void frmCancelSend::reject()
{
    Command1->click();
}

void frmCancelSend::changeEvent(QEvent* event)
{
    // Back to the front when another window is activated while a transmission runs.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !cancelSendRequested)
        raise();
    QDialog::changeEvent(event);
}
