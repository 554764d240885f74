// The About box: icon, title, version, notice, web address and Close, inside a drawn border.
#include "frmAbout.h"

#include "Pictures.h"
#include "ScreenPlacement.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QVBoxLayout(this);
    auto* border = new QFrame(this);
    border->setObjectName(QStringLiteral("fraBorder"));
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setLineWidth(1);
    outer->addWidget(border);
    auto* v = new QVBoxLayout(border);

    auto* icon = new QLabel(border);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setPixmap(pictures::programIcon().pixmap(32, 32));
    v->addWidget(icon, 0, Qt::AlignLeft);

    auto centred = [&](const char* name, const QString& text, int pointDelta = 0, bool bold = false) {
        auto* l = new QLabel(text, border);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setPointSize(f.pointSize() + pointDelta);
        f.setBold(bold);
        l->setFont(f);
        v->addWidget(l);
        return l;
    };
    centred("lblTitle", QStringLiteral("Dravelo"), 6, true);
    centred("lblVersion", QStringLiteral("Version 1.06   Built : 07/08/2007"));
    centred("lblNotice", QStringLiteral("Operator's console for flow meters and mass flow controllers."));
    auto rule = [&] {
        auto* line = new QFrame(border);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        v->addWidget(line);
    };
    rule();
    centred("lblVisit", QStringLiteral("Visit our web site for more information on our products:"));
    auto* web = new QLineEdit(QStringLiteral("https://dravelo.example.com"), border);
    web->setObjectName(QStringLiteral("txtWeb"));
    web->setReadOnly(true);
    web->setAlignment(Qt::AlignCenter);
    v->addWidget(web);
    rule();
    auto* close = new QPushButton(QStringLiteral("&Close"), border);
    close->setObjectName(QStringLiteral("cmdClose"));
    v->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnScreen(*this, parentWidget());
}
