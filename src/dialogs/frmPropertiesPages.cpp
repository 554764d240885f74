// The port properties dialog's two pages: their lists, options, frames and layout.
#include "frmProperties.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// An empty combo box owned by `parent`, with an object name by which it can be looked up; nothing
// here fills it.
QComboBox* makeList(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A radio button with its caption, owned by `parent`; the name carries the button's index, as in
// "optEcho(1)".
QRadioButton* makeOption(const QString& name, const QString& caption, QWidget* parent)
{
    auto* opt = new QRadioButton(caption, parent);
    opt->setObjectName(name);
    return opt;
}
} // namespace

// Creates every control of the first page and points the dialog's members at them: the Interface
// and Port rows on top, then a two-by-two grid of frames, with the page's layout taking ownership
// of the nested layouts.
void frmProperties::buildPropertiesPage(QWidget* page)
{
    cboInterface = makeList("cboInterface", page);
    // Editable with NoInsert: the operator may type a value, but pressing Enter does not add it to
    // the list's items.
    cboInterface->setEditable(true);
    cboInterface->setInsertPolicy(QComboBox::NoInsert);
    cboPort = makeList("cboPort", page);
    cboPortPath = makeList("cboPortPath", page);
    // Also editable without inserting, so a typed device path stays text; the minimum contents
    // length keeps room for about 14 characters of path.
    cboPortPath->setEditable(true);
    cboPortPath->setInsertPolicy(QComboBox::NoInsert);
    cboPortPath->setMinimumContentsLength(14);
    cboPortPath->setToolTip(QStringLiteral("Device this port number opens (\"sim\": the simulated line)"));
    lblPortOrigin = new QLabel(page);
    lblPortOrigin->setObjectName(QStringLiteral("lblPortOrigin"));
    lblPortOrigin->setWordWrap(true);
    cboSpeed = makeList("cboSpeed", page);
    cboDataBits = makeList("cboDataBits", page);
    cboParity = makeList("cboParity", page);
    cboStopBits = makeList("cboStopBits", page);

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("Interface:"), cboInterface);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(cboPort);
    // Stretch factor 1: the path box takes the row's spare width, and the port number list keeps
    // its natural size.
    portRow->addWidget(cboPortPath, 1);
    top->addRow(QStringLiteral("Port:"), portRow);
    // A row with an empty label puts the origin note under the port row, aligned with the fields.
    top->addRow(QString(), lblPortOrigin);

    auto* speed = new QGroupBox(QStringLiteral("Maximum Speed"), page);
    speed->setObjectName(QStringLiteral("fraSpeed"));
    (new QVBoxLayout(speed))->addWidget(cboSpeed);

    auto* prefs = new QGroupBox(QStringLiteral("Connection Preferences"), page);
    prefs->setObjectName(QStringLiteral("fraPreferences"));
    auto* prefsForm = new QFormLayout(prefs);
    prefsForm->addRow(QStringLiteral("Data Bits:"), cboDataBits);
    prefsForm->addRow(QStringLiteral("Parity:"), cboParity);
    prefsForm->addRow(QStringLiteral("Stop Bits:"), cboStopBits);

    auto* echo = new QGroupBox(QStringLiteral("&Echo"), page);
    echo->setObjectName(QStringLiteral("fraEcho"));
    auto* echoRow = new QHBoxLayout(echo);
    // The group is owned by the dialog; its buttons are exclusive, and each button's id equals its
    // index in optEcho (0 Off, 1 On), so the checked id is the array index.
    m_echoGroup = new QButtonGroup(this);
    const QStringList echoCaptions = {QStringLiteral("Off"), QStringLiteral("On")};
    for (int i = 0; i < 2; ++i) {
        optEcho[i] = makeOption(QStringLiteral("optEcho(%1)").arg(i), echoCaptions[i], echo);
        m_echoGroup->addButton(optEcho[i], i);
        echoRow->addWidget(optEcho[i]);
    }

    auto* flow = new QGroupBox(QStringLiteral("&Flow Control"), page);
    flow->setObjectName(QStringLiteral("fraFlow"));
    auto* flowCol = new QVBoxLayout(flow);
    // Ids follow the caption order (0 None, 1 Xon/Xoff, 2 RTS, 3 Xon/RTS), each equal to the
    // button's index in optFlow.
    m_flowGroup = new QButtonGroup(this);
    const QStringList flowCaptions = {QStringLiteral("None"), QStringLiteral("Xon/Xoff"), QStringLiteral("RTS"),
                                      QStringLiteral("Xon/RTS")};
    for (int i = 0; i < 4; ++i) {
        optFlow[i] = makeOption(QStringLiteral("optFlow(%1)").arg(i), flowCaptions[i], flow);
        m_flowGroup->addButton(optFlow[i], i);
        flowCol->addWidget(optFlow[i]);
    }

    // Row 0 holds speed and echo, row 1 the line preferences and flow control.
    auto* grid = new QGridLayout;
    grid->addWidget(speed, 0, 0);
    grid->addWidget(echo, 0, 1);
    grid->addWidget(prefs, 1, 0);
    grid->addWidget(flow, 1, 1);

    auto* col = new QVBoxLayout(page);
    col->addLayout(top);
    col->addLayout(grid);
    // The stretch keeps the rows at the top when the page is taller than they need.
    col->addStretch();
}

// The second page: four interval lists, in two frames of the same shape.
void frmProperties::buildTimingPage(QWidget* page)
{
    cboTSs = makeList("cboTSs", page);
    cboTSr = makeList("cboTSr", page);
    cboTMs = makeList("cboTMs", page);
    cboTMr = makeList("cboTMr", page);
    // One frame with two rows of three cells (caption, list, unit); adding a list to the frame's
    // grid reparents it into the frame.
    auto frame = [page](const QString& caption, const char* name, QComboBox* sampling, QComboBox* recording) {
        auto* box = new QGroupBox(caption, page);
        box->setObjectName(QLatin1String(name));
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(QStringLiteral("Sampling interval:"), box), 0, 0);
        grid->addWidget(sampling, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("mS"), box), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Log Recording interval:"), box), 1, 0);
        grid->addWidget(recording, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("mS"), box), 1, 2);
        return box;
    };
    auto* col = new QVBoxLayout(page);
    // The single-unit frame takes cboTSs and cboTSr, the multi-unit frame cboTMs and cboTMr, with
    // sampling in the first row of each.
    col->addWidget(frame(QStringLiteral("Single Devise Operation"), "fraSingle", cboTSs, cboTSr));
    col->addWidget(frame(QStringLiteral("Multiple Devise Operation"), "fraMultiple", cboTMs, cboTMr));
    col->addStretch();
}
