// Transmission window with its Cancel button.
#include "frmCancelSend.h"

#include "LocalWait.h"
#include "ui_frmCancelSend.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

frmCancelSend::frmCancelSend(QWidget* parent)
    // A fixed dialog border without minimize, maximize or close box, kept above all other windows.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    Ui::frmCancelSend ui;
    ui.setupUi(this);
    Label1 = ui.Label1;
    Command1 = ui.Command1;
    // Two lines of the present font: a path that wraps does not change the window's size.
    Label1->setMinimumHeight(2 * fontMetrics().height() + 4);
    connect(Command1, &QPushButton::clicked, this, [this] {
        cancelSendRequested = true;
        LocalWait::wake(); // the wait for the output buffer ends at once
    });
}

void frmCancelSend::reject() {
    Command1->click();
}

void frmCancelSend::changeEvent(QEvent* event) {
    // Back to the front when another window is activated while a transmission runs.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !cancelSendRequested)
        raise();
    QDialog::changeEvent(event);
}
