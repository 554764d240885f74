// The device properties dialog: fields that write into the edited record, Add, Remove, Set to Zero, OK.
#include "frmDProp.h"

#include "AppContext.h"
#include "CurrentDevice.h"
#include "DeviceTableFile.h"
#include "EngineeringUnits.h"
#include "FormSetup.h"
#include "NumberText.h"
#include "ScreenPlacement.h"
#include "ui_frmDProp.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {
const QString kSystemMonitor = QStringLiteral("System Monitor");
const QString kNewDeviceTitle = QStringLiteral("New Device settings.");
const QString kNumberRefused =
    QStringLiteral("A device number can hold only printable Latin-1 characters and no double quote.");

// setup.dat holds a text field between double quotes, on one line, one byte per character (Latin-1): the
// printable characters of that set other than the double quote (the rule of the text fields' validator).
bool fitsTextField(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool printable = (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF);
        if (!printable || c == u'"')
            return false;
    }
    return true;
}

// setup.dat keeps text fields between double quotes, one record per line, one byte per character (Latin-1):
// only printable characters of that set may be typed or pasted, and no double quote.
QValidator* textFieldValidator(QObject* parent) {
    const QRegularExpression printableLatin1(QStringLiteral("[ !#-~\\x{A0}-\\x{FF}]*"));
    return new QRegularExpressionValidator(printableLatin1, parent);
}

// The address goes into every command frame as one byte: visible ASCII, no blank, no double quote. More
// than one character may stand in the box while it is edited; only a single one is stored.
QValidator* addressValidator(QObject* parent) {
    // A device answers to one character.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!#-~]?")), parent);
}
} // namespace

frmDProp::frmDProp(AppContext& context, CurrentDevice& currentDevice, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_currentDevice(currentDevice) {
    fieldsReady = 0;
    takeForm();

    connect(cmdAdd, &QPushButton::clicked, this, &frmDProp::cmdAdd_Click);
    connect(cmdRemuve, &QPushButton::clicked, this, &frmDProp::cmdRemuve_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmDProp::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDProp::cmdCancel_Click);
    connect(cmdTSetZero, &QPushButton::clicked, this, &frmDProp::cmdTSetZero_Click);
    connect(tabSettings, &QTabWidget::currentChanged, this, [this](int index) { currentTab = index + 1; });
    connect(cboNumU, &QComboBox::currentIndexChanged, this, [this] { onDeviceSwitch(); });

    // Opening.
    AppState& s = m_ctx.state;
    tabSettings->setCurrentIndex(0);
    currentTab = 1;
    cboEUnit->addItems(units::labels()); // the unit table's own labels, in its order
    connectFields();
    editedUnit = s.currentUnit;
    fillFields();
    lblTotalU->setText(QString::number(s.unitCount));
    {
        const QSignalBlocker block(cboNumU);
        for (int i = 1; i <= s.unitCount; ++i)
            cboNumU->addItem(s.DeviceTable(i).Number, i);
    }
    reselect(cboNumU, qBound(0, s.currentUnit - 1, qMax(0, cboNumU->count() - 1)));
    fieldsReady = 1;
    centreOnScreen();
}

void frmDProp::takeForm() {
    Ui::frmDProp ui;
    ui.setupUi(this);
    tabSettings = ui.tabSettings;
    fraSettings = {ui.fraSettings_0, ui.fraSettings_1, ui.fraSettings_2};
    lblDevNum = ui.lblDevNum;
    cboNumU = ui.cboNumU;
    lblTotalU = ui.lblTotalU;
    cmdAdd = ui.cmdAdd;
    cmdRemuve = ui.cmdRemuve;
    cmdOK = ui.cmdOK;
    cmdCancel = ui.cmdCancel;
    txtName = ui.txtName;
    txtAddress = ui.txtAddress;
    optAInt = {ui.optAInt_0, ui.optAInt_1};
    cboEUnit = ui.cboEUnit;
    txtMFR = ui.txtMFR;
    Label4 = ui.Label4;
    optCRC = {ui.optCRC_0, ui.optCRC_1};
    optEnable = {ui.optEnable_0, ui.optEnable_1};
    txtTStart = ui.txtTStart;
    txtTStop = ui.txtTStop;
    cboTAction = ui.cboTAction;
    lblTotal = ui.lblTotal;
    cmdTSetZero = ui.cmdTSetZero;
    optAEnable = {ui.optAEnable_0, ui.optAEnable_1};
    txtAHigh = ui.txtAHigh;
    txtALow = ui.txtALow;
    cboAAction = ui.cboAAction;
    remeasureLayouts(*this);
    nameIndexed(fraSettings, QLatin1StringView("fraSettings"));
    nameIndexed(optAInt, QLatin1StringView("optAInt"));
    nameIndexed(optCRC, QLatin1StringView("optCRC"));
    nameIndexed(optEnable, QLatin1StringView("optEnable"));
    nameIndexed(optAEnable, QLatin1StringView("optAEnable"));

    // The form makes Remove the default button: Enter anywhere starts Remove, whose confirmation defaults
    // to No.
    cboNumU->lineEdit()->setReadOnly(true); // typing into the text part has no effect
    txtName->setValidator(textFieldValidator(txtName));
    txtAddress->setValidator(addressValidator(txtAddress));
    txtAddress->setMaxLength(1);
}

void frmDProp::connectFields() {
    connect(txtName, &QLineEdit::textChanged, this, [this](const QString& t) { edited().Name = t; });
    connect(txtAddress, &QLineEdit::textChanged, this, &frmDProp::onAddressChanged);
    auto number = [this](QLineEdit* field, double DeviceRecord::*member) {
        connect(field, &QLineEdit::textChanged, this,
                [this, member](const QString& t) { edited().*member = numtext::toNumber(t); });
    };
    number(txtMFR, &DeviceRecord::FlowRange);
    number(txtTStart, &DeviceRecord::TotalizerStartFlow);
    number(txtTStop, &DeviceRecord::TotalizerStopTotal);
    number(txtAHigh, &DeviceRecord::AlarmHighDeviation);
    number(txtALow, &DeviceRecord::AlarmLowDeviation);
    // Either option of a pair: 1 unless option 0 is the one selected.
    auto pair = [this](std::array<QRadioButton*, 2>& options, int DeviceRecord::*member) {
        for (int i = 0; i < 2; ++i)
            connect(options[i], &QRadioButton::toggled, this, [this, member, i](bool on) {
                if (on)
                    edited().*member = i == 0 ? 0 : 1;
            });
    };
    pair(optAInt, &DeviceRecord::AnalogInterface);
    pair(optCRC, &DeviceRecord::CrcEnabled);
    pair(optEnable, &DeviceRecord::TotalizerEnabled);
    pair(optAEnable, &DeviceRecord::AlarmEnabled);
    connect(cboEUnit, &QComboBox::currentIndexChanged, this, [this](int p) {
        if (p < 0)
            return;
        edited().EuIndex = p;
        Label4->setText(flowRangeUnit(p));
    });
    connect(cboTAction, &QComboBox::currentIndexChanged, this, [this](int p) {
        if (p >= 0)
            edited().TotalizerAction = p;
    });
    connect(cboAAction, &QComboBox::currentIndexChanged, this, [this](int p) {
        if (p >= 0)
            edited().AlarmAction = p;
    });
}

void frmDProp::centreOnScreen() {
    adjustSize();
    ::centreOnScreen(*this, parentWidget());
}

QString frmDProp::flowRangeUnit(int euPosition) {
    if (euPosition == 0)
        return QStringLiteral("VDC");
    if (euPosition == 1)
        return QStringLiteral("mA");
    return QStringLiteral("SLPM");
}

bool frmDProp::isAddressCharacter(const QString& text) {
    // A visible ASCII character: the address goes into every frame and into setup.dat as one byte.
    return text.size() == 1 && text[0].unicode() > 0x20 && text[0].unicode() < 0x7F && text[0] != u'"';
}

DeviceRecord& frmDProp::edited() {
    return m_ctx.state.DeviceTable(editedUnit);
}

void frmDProp::reselect(QComboBox* list, int position) {
    {
        const QSignalBlocker block(list);
        list->setCurrentIndex(-1);
    }
    list->setCurrentIndex(position);
}

void frmDProp::fillFields() {
    const DeviceRecord r = edited(); // a copy: the change handlers write into the record while we fill
    txtName->setText(r.Name);
    txtAddress->setText(r.Address);
    optAInt[r.AnalogInterface != 0 ? 1 : 0]->setChecked(true);
    cboEUnit->setCurrentIndex(r.EuIndex >= 0 && r.EuIndex < cboEUnit->count() ? r.EuIndex : -1);
    if (cboEUnit->currentIndex() >= 0)
        Label4->setText(flowRangeUnit(cboEUnit->currentIndex()));
    txtMFR->setText(numtext::toText(r.FlowRange));
    optCRC[r.CrcEnabled != 0 ? 1 : 0]->setChecked(true);
    optEnable[r.TotalizerEnabled != 0 ? 1 : 0]->setChecked(true);
    txtTStart->setText(numtext::toText(r.TotalizerStartFlow));
    txtTStop->setText(numtext::toText(r.TotalizerStopTotal));
    cboTAction->setCurrentIndex(r.TotalizerAction >= 0 && r.TotalizerAction < 2 ? r.TotalizerAction : -1);
    lblTotal->setText(numtext::toText(r.TotalizerReading));
    optAEnable[r.AlarmEnabled != 0 ? 1 : 0]->setChecked(true);
    txtAHigh->setText(numtext::toText(r.AlarmHighDeviation));
    txtALow->setText(numtext::toText(r.AlarmLowDeviation));
    cboAAction->setCurrentIndex(r.AlarmAction >= 0 && r.AlarmAction < 2 ? r.AlarmAction : -1);
    lblDevNum->setText(r.Number);
}

void frmDProp::onDeviceSwitch() {
    fieldsReady = 0;
    if (cboNumU->currentIndex() >= 0) {
        editedUnit = DeviceTableArray::clampIndex(cboNumU->currentData().toInt());
        fillFields();
    }
    fieldsReady = 1;
}

void frmDProp::onAddressChanged(const QString& text) {
    if (fieldsReady != 1)
        return;
    fieldsReady = 0; // the box is reset below without running this again
    const AppState& s = m_ctx.state;
    const QString wanted = text.trimmed();
    for (int i = 1; i <= s.unitCount; ++i) {
        if (i != editedUnit && s.DeviceTable(i).Address == wanted) {
            m_ctx.prompts.inform(kSystemMonitor, QStringLiteral("Duplicate address in the system!"));
            txtAddress->setText(edited().Address);
            fieldsReady = 1;
            return;
        }
    }
    // Only a single character is an address; anything else stays in the box but not in the record.
    if (isAddressCharacter(text))
        edited().Address = text;
    fieldsReady = 1;
}

void frmDProp::cmdAdd_Click() {
    AppState& s = m_ctx.state;
    OperatorPrompts& prompts = m_ctx.prompts;
    fieldsReady = 0;
    const auto ready = qScopeGuard([this] { fieldsReady = 1; });

    if (s.unitCount >= kMaxDevices) {
        prompts.inform(kSystemMonitor, QStringLiteral("Ther are 64 units in the System!"));
        return;
    }
    const QString number =
        prompts.input(QStringLiteral("Enter number of new device. "), kNewDeviceTitle, QString())
            .value_or(QString());
    if (number.isEmpty()) {
        prompts.inform(kSystemMonitor, QStringLiteral("Please Enter Number of New Device."));
        return;
    }
    if (!fitsTextField(number)) {
        prompts.inform(kSystemMonitor, kNumberRefused);
        return;
    }
    const QString trimmedNumber = number.trimmed();
    for (int i = 1; i <= s.unitCount; ++i) {
        if (s.DeviceTable(i).Number == trimmedNumber) {
            prompts.inform(kSystemMonitor, QStringLiteral("Duplicate number in the system!"));
            return;
        }
    }

    // The address prompt comes again until it gets one printable character that no device uses;
    // Cancel ends Add.
    QString address;
    for (;;) {
        const std::optional<QString> answer =
            prompts.input(QStringLiteral("Enter address for new device. [One printebl character]"),
                          kNewDeviceTitle, QString());
        if (!answer)
            return;
        if (!isAddressCharacter(*answer)) {
            prompts.inform(
                kSystemMonitor,
                QStringLiteral("The address must be one printable character other than a double quote."));
            continue;
        }
        bool duplicate = false;
        for (int i = 1; i <= s.unitCount && !duplicate; ++i)
            duplicate = s.DeviceTable(i).Address == answer->trimmed();
        if (duplicate) {
            prompts.inform(kSystemMonitor, QStringLiteral("Duplicate address in the system!"));
            continue;
        }
        address = *answer;
        break;
    }

    ++s.unitCount;
    s.DeviceTable(s.unitCount) = DeviceRecord::newDevice(number, address);
    editedUnit = s.unitCount;
    fillFields();
    {
        const QSignalBlocker block(cboNumU);
        cboNumU->addItem(number, s.unitCount);
    }
    m_currentDevice.deviceAdded(number, s.unitCount);
    lblTotalU->setText(QString::number(s.unitCount));
    reselect(cboNumU, cboNumU->count() - 1);
}

void frmDProp::cmdRemuve_Click() {
    AppState& s = m_ctx.state;
    OperatorPrompts& prompts = m_ctx.prompts;
    const auto focus = qScopeGuard([this] { cboNumU->setFocus(); });

    const int answer = prompts.message(
        kSystemMonitor, QStringLiteral("Do you want to remove the device from the system?"),
        OperatorPrompts::Icon::Warning, OperatorPrompts::Yes | OperatorPrompts::No, OperatorPrompts::No);
    if (answer != OperatorPrompts::Yes)
        return;
    if (s.unitCount < 2) {
        prompts.inform(kSystemMonitor,
                       QStringLiteral("Ther is only one unit in the System! It can not be removed."));
        return;
    }
    const int position = cboNumU->currentIndex();
    if (position < 0)
        return;
    const int k = cboNumU->itemData(position).toInt();
    if (k < 1 || k > s.unitCount)
        return;

    for (int i = k; i < s.unitCount; ++i)
        s.DeviceTable(i) = s.DeviceTable(i + 1);
    s.DeviceTable(s.unitCount) = DeviceRecord{};
    --s.unitCount;

    // Both lists lose the entry; the entries after it now name their device's new index.
    auto takeOut = [k](QComboBox* list, int at) {
        const QSignalBlocker block(list);
        if (at >= 0)
            list->removeItem(at);
        for (int i = 0; i < list->count(); ++i) {
            const int index = list->itemData(i).toInt();
            if (index > k)
                list->setItemData(i, index - 1);
        }
    };
    takeOut(cboNumU, position);
    // The main window's list loses it too, and its first device becomes current.
    m_currentDevice.deviceRemoved(k);
    reselect(cboNumU, position >= 1 ? position - 1 : 0);
    lblTotalU->setText(QString::number(s.unitCount));
}

void frmDProp::cmdTSetZero_Click() {
    edited().TotalizerReading = 0;
    lblTotal->setText(QStringLiteral("0"));
}

void frmDProp::cmdOK_Click() {
    AppState& s = m_ctx.state;
    QList<DeviceRecord> records;
    for (int i = 0; i < cboNumU->count(); ++i)
        records << s.DeviceTable(cboNumU->itemData(i).toInt());
    // The old file stays whole on a failure; the operator can correct the cause and press OK again.
    if (!saveDeviceTable(m_ctx, m_currentDevice, records))
        return;
    lblTotalU->setText(QString::number(s.unitCount));
    accept();
}

bool frmDProp::saveDeviceTable(AppContext& context, CurrentDevice& currentDevice,
                               const QList<DeviceRecord>& records) {
    const QString error = writeDeviceTableFile(context.state.setupPath, records);
    if (!error.isEmpty()) {
        context.prompts.message(context.title, error, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                                OperatorPrompts::Ok);
        return false;
    }
    currentDevice.deviceTableSaved();
    return true;
}

void frmDProp::cmdCancel_Click() {
    // Every change already made stays in effect; only the file is left as it was.
    reject();
}

void frmDProp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
