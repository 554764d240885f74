// The About box: icon, title, version, notice, web address and Close, inside a drawn border.
#include "frmAbout.h"

#include "Pictures.h"
#include "ScreenPlacement.h"
#include "ui_frmAbout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Ui::frmAbout ui;
    ui.setupUi(this);
    // The icon is drawn by the program; the title stands 6 points over the system's font, which a form
    // (absolute sizes only) cannot say.
    ui.imgIcon->setPixmap(pictures::programIcon().pixmap(32, 32));
    QFont title = ui.lblTitle->font();
    title.setPointSize(title.pointSize() + 6);
    title.setBold(true);
    ui.lblTitle->setFont(title);
    connect(ui.cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this, parentWidget());
}
