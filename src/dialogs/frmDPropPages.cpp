// The device properties dialog's three pages: their fields, frames and layout.
#include "frmDProp.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// setup.dat keeps text fields between double quotes, one record per line, one byte per character (Latin-1):
// only printable characters of that set may be typed or pasted, and no double quote.
QValidator* textFieldValidator(QObject* parent)
{
    // The class takes the blank, '!', and '#' through '~' (every printable ASCII character but the
    // double quote) plus 0xA0 to 0xFF; the star lets the field be empty. The validator matches the
    // whole text, so a paste holding one character outside the class is refused as a whole.
    const QRegularExpression printableLatin1(QStringLiteral("[ !#-~\\x{A0}-\\x{FF}]*"));
    return new QRegularExpressionValidator(printableLatin1, parent);
}

// The address goes into every command frame as one byte: visible ASCII, no blank, no double quote. More
// than one character may stand in the box while it is edited; only a single one is stored.
QValidator* addressValidator(QObject* parent)
{
    // The class is '!' and '#' through '~': no blank and no double quote. The star accepts any
    // count of such characters, none included, so an emptied box still counts as valid input.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!#-~]*")), parent);
}

// The object name is the name of the member the field is stored in, so a lookup by name finds the
// same widget the member points at.
QLineEdit* makeField(const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    return field;
}

// An option pair in its own frame: option 0 and option 1 (radio buttons in one parent exclude each other).
QGroupBox* makeOptionPair(const QString& caption, const char* name, const QString& off, const QString& on,
                          std::array<QRadioButton*, 2>& options, QWidget* parent)
{
    // Each pair gets its own group box as parent, so its two buttons exclude only each other and a
    // choice in one pair never clears another pair on the same page.
    auto* box = new QGroupBox(caption, parent);
    auto* row = new QHBoxLayout(box);
    const QString captions[2] = {off, on};
    for (int i = 0; i < 2; ++i) {
        options[i] = new QRadioButton(captions[i], box);
        // Names read as the base name with the position in brackets, e.g. "optCRC(0)" and
        // "optCRC(1)"; position 0 carries the off caption and position 1 the on caption.
        options[i]->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i));
        row->addWidget(options[i]);
    }
    // The stretch keeps both options packed at the left of the frame instead of spread over its
    // width.
    row->addStretch();
    return box;
}

// Adding the widget to the box's layout reparents it to the box, so the box owns it from here on.
QGroupBox* frameAround(const QString& caption, QWidget* content, QWidget* parent)
{
    auto* box = new QGroupBox(caption, parent);
    auto* row = new QHBoxLayout(box);
    row->addWidget(content);
    return box;
}
} // namespace

void frmDProp::buildGeneralPage(QWidget* page)
{
    txtName = makeField("txtName", page);
    // The validator is parented to the field, so it is deleted together with the field.
    txtName->setValidator(textFieldValidator(txtName));
    txtAddress = makeField("txtAddress", page);
    txtAddress->setValidator(addressValidator(txtAddress));
    cboEUnit = new QComboBox(page);
    cboEUnit->setObjectName(QStringLiteral("cboEUnit"));
    txtMFR = makeField("txtMFR", page);
    Label4 = new QLabel(QStringLiteral("L/Min"), page);
    Label4->setObjectName(QStringLiteral("Label4"));
    // The minimum width keeps the unit column from shrinking when the label's text changes to a
    // shorter unit.
    Label4->setMinimumWidth(40);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), txtName);
    form->addRow(QStringLiteral("Address:"), txtAddress);
    auto* col = new QVBoxLayout(page);
    col->addLayout(form);
    col->addWidget(makeOptionPair(QStringLiteral("&Analog Interface"), "optAInt", QStringLiteral("0 to 5.0 VDC"),
                                  QStringLiteral("4 to 20 mA"), optAInt, page));
    col->addWidget(frameAround(QStringLiteral("Engineering Units"), cboEUnit, page));
    auto* range = new QFormLayout;
    auto* rangeRow = new QHBoxLayout;
    // Stretch factor 1 gives all spare width to the range field; the unit label keeps its own
    // width.
    rangeRow->addWidget(txtMFR, 1);
    rangeRow->addWidget(Label4);
    range->addRow(QStringLiteral("Flow Range:"), rangeRow);
    col->addLayout(range);
    col->addWidget(makeOptionPair(QStringLiteral("&CRC support"), "optCRC", QStringLiteral("OFF"), QStringLiteral("ON"),
                                  optCRC, page));
    col->addStretch();
}

void frmDProp::buildTotalizerPage(QWidget* page)
{
    txtTStart = makeField("txtTStart", page);
    txtTStop = makeField("txtTStop", page);
    cboTAction = new QComboBox(page);
    cboTAction->setObjectName(QStringLiteral("cboTAction"));
    lblTotal = new QLabel(page);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    // The styled panel gives the read-only reading a visible box like an input field.
    lblTotal->setFrameShape(QFrame::StyledPanel);
    cmdTSetZero = new QPushButton(QStringLiteral("Set to Zero"), page);
    cmdTSetZero->setObjectName(QStringLiteral("cmdTSetZero"));
    // With auto-default off, the button does not become the default when it takes focus, so Enter
    // pressed on it goes to the dialog's default button rather than zeroing the reading.
    cmdTSetZero->setAutoDefault(false);

    auto* col = new QVBoxLayout(page);
    col->addWidget(makeOptionPair(QStringLiteral("Totalizer"), "optEnable", QStringLiteral("OFF"), QStringLiteral("ON"),
                                  optEnable, page));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Start at flow:"), txtTStart);
    form->addRow(QStringLiteral("Stop at total:"), txtTStop);
    col->addLayout(form);
    col->addWidget(frameAround(QStringLiteral("Totalizer Action"), cboTAction, page));
    auto* reading = new QGroupBox(QStringLiteral("Totalizer Reading"), page);
    auto* readingRow = new QHBoxLayout(reading);
    // The reading takes the spare width and the Set to Zero button stays at its own size to its
    // right.
    readingRow->addWidget(lblTotal, 1);
    readingRow->addWidget(cmdTSetZero);
    col->addWidget(reading);
    col->addStretch();
}

void frmDProp::buildAlarmPage(QWidget* page)
{
    txtAHigh = makeField("txtAHigh", page);
    txtALow = makeField("txtALow", page);
    cboAAction = new QComboBox(page);
    cboAAction->setObjectName(QStringLiteral("cboAAction"));

    auto* col = new QVBoxLayout(page);
    col->addWidget(makeOptionPair(QStringLiteral("Alarm"), "optAEnable", QStringLiteral("OFF"), QStringLiteral("ON"),
                                  optAEnable, page));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("High Deviation"), txtAHigh);
    form->addRow(QStringLiteral("Low Deviation"), txtALow);
    col->addLayout(form);
    col->addWidget(frameAround(QStringLiteral("Alarm Action"), cboAAction, page));
    // The stretch pushes the frames up so extra page height stays empty below them.
    col->addStretch();
}
