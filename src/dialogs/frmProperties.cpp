// The port properties dialog: lists, the choices that act at once, OK with its failure handling.
#include "frmProperties.h"

#include "AppContext.h"
#include "FormSetup.h"
#include "IntervalTables.h"
#include "PortConnection.h"
#include "PortMap.h"
#include "ScreenPlacement.h"
#include "Shell.h"
#include "ui_frmProperties.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <optional>

namespace {
// Shown in the path list for a port number whose mapping is simulated rather than a device path;
// mappedPath returns it and LoadPropertySettings adds it as the last path entry.
const QString kSimulated = QStringLiteral("sim");

// Selects the entry with exactly this text; a text that is not an entry selects nothing.
void selectText(QComboBox* box, const QString& text) {
    // findText gives -1 when no entry matches and setCurrentIndex(-1) clears the selection;
    // matching is exact, so "9600 " or "9600" with a different case selects nothing.
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}
} // namespace

frmProperties::frmProperties(AppContext& context, Shell& shell, PortConnection& port)
    : QDialog(shell.dialogParent()), m_ctx(context), m_shell(shell), m_port(port) {
    // A fixed border without minimise and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // takeForm sets every control pointer used by the connections below, so it has to run first.
    takeForm();

    connect(cmdOK, &QPushButton::clicked, this, &frmProperties::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmProperties::cmdCancel_Click);
    // currentTab counts pages from 1: page index 0 is tab 1.
    connect(tabSettings, &QTabWidget::currentChanged, this, [this](int index) { currentTab = index + 1; });
    connect(cboInterface, &QComboBox::currentIndexChanged, this, &frmProperties::onInterfaceChosen);
    connect(cboTSs, &QComboBox::currentIndexChanged, this, &frmProperties::onTSsChosen);
    connect(cboTSr, &QComboBox::currentIndexChanged, this, &frmProperties::onTSrChosen);
    connect(cboTMs, &QComboBox::currentIndexChanged, this, &frmProperties::onTMsChosen);
    connect(cboTMr, &QComboBox::currentIndexChanged, this, &frmProperties::onTMrChosen);
    // The button ids equal the option positions given in takeForm, so only option 1 turns echo on.
    connect(m_echoGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            echoChoice = id == 1;
    });
    connect(m_flowGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            flowControlChoice = id;
    });
    connect(cboPort, &QComboBox::currentIndexChanged, this, [this] { showPortPath(); });
    // Typed text is kept per port number from 1, so leaving a port and coming back shows it again;
    // with no port selected the index is -1, n is 0 and nothing is stored.
    connect(cboPortPath, &QComboBox::editTextChanged, this, [this](const QString& text) {
        const int n = cboPort->currentIndex() + 1;
        if (n >= 1)
            m_typedPaths.insert(n, text);
    });

    // Loading.
    tabSettings->setCurrentIndex(0);
    currentTab = 1;
    // Loading fills the lists with their signals blocked and then calls the handlers itself, so
    // each runs exactly once with the loaded values.
    LoadPropertySettings();
    centreOnScreen();
}

void frmProperties::takeForm() {
    Ui::frmProperties ui;
    ui.setupUi(this);
    tabSettings = ui.tabSettings;
    fraSettings = {ui.fraSettings_0, ui.fraSettings_1};
    cboInterface = ui.cboInterface;
    cboPort = ui.cboPort;
    cboPortPath = ui.cboPortPath;
    lblPortOrigin = ui.lblPortOrigin;
    cboSpeed = ui.cboSpeed;
    cboDataBits = ui.cboDataBits;
    cboParity = ui.cboParity;
    cboStopBits = ui.cboStopBits;
    optEcho = {ui.optEcho_0, ui.optEcho_1};
    chkReconnect = ui.chkReconnect;
    chkAskOnNoReply = ui.chkAskOnNoReply;
    chkPollAllUnits = ui.chkPollAllUnits;
    chkPollAsFast = ui.chkPollAsFast;
    optFlow = {ui.optFlow_0, ui.optFlow_1, ui.optFlow_2, ui.optFlow_3};
    cboTSs = ui.cboTSs;
    cboTSr = ui.cboTSr;
    cboTMs = ui.cboTMs;
    cboTMr = ui.cboTMr;
    cmdOK = ui.cmdOK;
    cmdCancel = ui.cmdCancel;
    remeasureLayouts(*this);
    nameIndexed(fraSettings, QLatin1StringView("fraSettings"));
    nameIndexed(optEcho, QLatin1StringView("optEcho"));
    nameIndexed(optFlow, QLatin1StringView("optFlow"));

    // The option's position is the value it stands for: echo off/on, the serial control's Handshaking.
    m_echoGroup = new QButtonGroup(this);
    // Each button's id is its position in the array, which the group handlers take as the stored
    // value.
    for (int i = 0; i < int(optEcho.size()); ++i)
        m_echoGroup->addButton(optEcho[i], i);
    m_flowGroup = new QButtonGroup(this);
    for (int i = 0; i < int(optFlow.size()); ++i)
        m_flowGroup->addButton(optFlow[i], i);
}

void frmProperties::centreOnScreen() {
    // The size is settled first so that the centring works on the dialog's final size.
    adjustSize();
    ::centreOnScreen(*this, parentWidget());
}

void frmProperties::LoadPropertySettings() {
    AppState& s = m_ctx.state;
    const SerialControl& comm = m_ctx.MSComm1;
    {
        // The selections below are followed by their handlers explicitly, each exactly once.
        const QSignalBlocker b1(cboInterface), b2(cboPort), b3(cboSpeed), b4(cboDataBits), b5(cboParity),
            b6(cboStopBits), b7(cboTSs), b8(cboTMs), b9(cboTSr), b10(cboTMr), b11(cboPortPath);
        // The fixed lists (line type, port numbers, speeds, data bits, parity, stop bits) come with the form;
        // the interval lists follow the interval tables, the device list what the system has now.
        for (QComboBox* box : {cboTSs, cboTMs, cboTSr, cboTMr})
            box->clear();
        // Table rows count from 1, so row r fills list position r - 1; the handlers add 1 back.
        // Both recording lists get the same recording texts.
        for (int row = 1; row <= kIntervalRows; ++row) {
            QString single, multi, recording;
            singleSamplingIntervalText(row, single);
            multiSamplingIntervalText(row, multi);
            recordingIntervalText(row, recording);
            cboTSs->addItem(single);
            cboTMs->addItem(multi);
            cboTSr->addItem(recording);
            cboTMr->addItem(recording);
        }

        // The path list holds the system's ports followed by the simulated entry.
        cboPortPath->clear();
        cboPortPath->addItems(portmap::systemPorts());
        cboPortPath->addItem(kSimulated);

        cboInterface->setCurrentIndex(s.rs232Selected ? 0 : 1);

        // The settings text: speed, parity letter, data bits, stop bits; "1.5" stop bits take two more
        // places.
        const QString st = comm.Settings();
        const qsizetype len = st.size();
        const qsizetype d = st.contains(u'.') ? 2 : 0;
        const qsizetype speedLen = len - d - 6;
        selectText(cboSpeed, speedLen > 0 ? st.left(speedLen) : QString());
        const qsizetype parityAt = len - d - 5; // 0-based
        const QString parity = parityAt >= 0 ? st.mid(parityAt, 1).toLower() : QString();
        // The lowercase letter's position in that string is the list position, so the parity list
        // has to hold its entries in that order; a letter not in the string, or an empty text,
        // gives -1 and selects nothing.
        cboParity->setCurrentIndex(QStringLiteral("eonms").indexOf(parity.isEmpty() ? u'?' : parity[0]));
        const qsizetype dataAt = len - d - 3;
        selectText(cboDataBits, dataAt >= 0 ? st.mid(dataAt, 1) : QString());
        selectText(cboStopBits, st.right(d + 1));

        const int port = comm.CommPort();
        // Port numbers 1 to 16 map to positions 0 to 15; any other number selects nothing, and OK
        // then reads the port as 0.
        cboPort->setCurrentIndex(port >= 1 && port <= 16 ? port - 1 : -1);
        flowControlChoice = comm.Handshaking();
        // A handshaking value outside the option range checks no option, but flowControlChoice
        // keeps it for OK.
        if (flowControlChoice >= 0 && flowControlChoice < int(optFlow.size()))
            optFlow[flowControlChoice]->setChecked(true);
        echoChoice = s.echoOn;
        optEcho[s.echoOn ? 1 : 0]->setChecked(true);
        // A missing Reconnect entry reads as "True", and text toBool cannot read falls back to
        // true.
        chkReconnect->setChecked(AppSettings::toBool(
            m_ctx.settings.read(QStringLiteral("Reconnect"), QStringLiteral("True")), true));
        chkAskOnNoReply->setChecked(s.askOnNoReply);
        chkPollAllUnits->setChecked(s.pollAllUnits);
        chkPollAsFast->setChecked(s.pollAsFast);

        cboTSs->setCurrentIndex(AppSettings::clampIntervalIndex(s.timeSsIndex));
        cboTSr->setCurrentIndex(AppSettings::clampIntervalIndex(s.timeSrIndex));
        cboTMs->setCurrentIndex(AppSettings::clampIntervalIndex(s.timeMsIndex));
        cboTMr->setCurrentIndex(AppSettings::clampIntervalIndex(s.timeMrIndex));
        cboInterface->setCurrentIndex(s.rs232Selected ? 0 : 1);
    }
    // Each selection acts as the operator's choice would.
    onTSsChosen(cboTSs->currentIndex());
    onTSrChosen(cboTSr->currentIndex());
    onTMsChosen(cboTMs->currentIndex());
    onTMrChosen(cboTMr->currentIndex());
    onInterfaceChosen(cboInterface->currentIndex());
    // Called after the blockers are released; it blocks the path list itself while it sets the
    // text.
    showPortPath();
}

void frmProperties::onInterfaceChosen(int position) {
    if (position < 0)
        return;
    // Position 0 is RS-232 and any other position is RS-485.
    m_ctx.state.rs232Selected = position == 0;
    applyInterfaceEnabling(m_ctx.state.rs232Selected);
}

void frmProperties::applyInterfaceEnabling(bool rs232) {
    emit lineTypeChosen(rs232);
}

void frmProperties::onTSsChosen(int position) {
    if (position < 0)
        return;
    AppState& s = m_ctx.state;
    s.timeSsIndex = position;
    // The interval text tables count rows from 1, so position + 1 fetches the text of the selected
    // entry.
    singleSamplingIntervalText(position + 1, s.singleSamplingMsText);
    emit singleSamplingIntervalChosen(samplingIntervalMs(position));
}

void frmProperties::onTSrChosen(int position) {
    if (position < 0)
        return;
    AppState& s = m_ctx.state;
    s.timeSrIndex = position;
    recordingIntervalText(position + 1, s.recordingIntervalMsText);
    emit recordingIntervalChosen(recordingIntervalMs(position));
}

void frmProperties::onTMsChosen(int position) {
    if (position >= 0)
        m_ctx.state.timeMsIndex = position;
}

void frmProperties::onTMrChosen(int position) {
    if (position >= 0)
        m_ctx.state.timeMrIndex = position;
}

QString frmProperties::mappedPath(int n) const {
    const PortTarget target = portmap::resolve(n, &m_ctx.settings);
    return target.simulated ? kSimulated : target.path;
}

void frmProperties::showPortPath() {
    const int n = cboPort->currentIndex() + 1;
    const QSignalBlocker block(cboPortPath);
    // With no port selected, the path text and the origin note are both cleared.
    if (n < 1) {
        cboPortPath->setEditText(QString());
        lblPortOrigin->clear();
        return;
    }
    // The first path shown for a number is cached, so changedPortPaths compares the typed text
    // with what the operator saw, even if the store changes later.
    if (!m_shownPaths.contains(n))
        m_shownPaths.insert(n, mappedPath(n));
    // Text typed for this number wins over the mapped path.
    cboPortPath->setEditText(m_typedPaths.value(n, m_shownPaths.value(n)));
    QString origin;
    const PortTarget target = portmap::resolve(n, &m_ctx.settings);
    // Only an origin with that prefix produces a note; any other origin leaves the label empty and
    // hidden.
    if (target.origin.startsWith(QStringLiteral("DRAVELO_COM")))
        origin = QStringLiteral("%1 overrides the stored device for this run.").arg(target.origin);
    lblPortOrigin->setText(origin);
    lblPortOrigin->setVisible(!origin.isEmpty());
}

QHash<int, QString> frmProperties::changedPortPaths() const {
    QHash<int, QString> out;
    // Only numbers whose trimmed typed text differs from the first path shown are returned; typing
    // a path and then typing it back returns nothing for that number.
    for (auto it = m_typedPaths.constBegin(); it != m_typedPaths.constEnd(); ++it) {
        const QString path = it.value().trimmed();
        if (path != m_shownPaths.value(it.key()))
            out.insert(it.key(), path);
    }
    return out;
}

// A list with nothing selected falls back to the control's present value for that part. Parity is
// the first character of the entry text; the fallback letter is upper-cased. Result: e.g.
// "9600,N,8,1".
QString frmProperties::settingsTextFromLists() const {
    const LineSettings& present = m_ctx.MSComm1.lineSettings();
    const QString speed =
        cboSpeed->currentIndex() >= 0 ? cboSpeed->currentText().trimmed() : QString::number(present.baud);
    const QString parity =
        cboParity->currentIndex() >= 0 ? cboParity->currentText().left(1) : QString(present.parity).toUpper();
    const QString data =
        cboDataBits->currentIndex() >= 0 ? cboDataBits->currentText() : QString::number(present.dataBits);
    const QString stop = cboStopBits->currentIndex() >= 0 ? cboStopBits->currentText() : present.stopBits;
    return speed + u',' + parity + u',' + data + u',' + stop;
}

void frmProperties::showFailure(const QString& error) {
    m_ctx.prompts.message(m_ctx.title, error, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok,
                          OperatorPrompts::Ok);
}

void frmProperties::cmdOK_Click() {
    AppState& s = m_ctx.state;
    SerialControl& comm = m_ctx.MSComm1;
    AppSettings& store = m_ctx.settings;

    // Checks run in order. The first non-empty problem shows its tab and the failure and ends OK
    // before any state, control or store is changed.
    for (const auto& [tab, check] : m_okChecks) {
        const QString problem = check();
        if (!problem.isEmpty()) {
            tabSettings->setCurrentWidget(tab);
            showFailure(problem);
            return;
        }
    }

    // Echo takes the choice before any port step, so it stays set even when a later step returns
    // early.
    s.echoOn = echoChoice;

    // The port number and the devices the numbers map to. A new device for the open port's number counts
    // as a port change: it takes effect only when the port opens again. The port finds its device through
    // the store, so the new devices go in now; a later step that fails puts the store back as it was
    // before any box is shown, so a failed OK leaves nothing changed in it.
    const int newPort = cboPort->currentIndex() + 1;
    const int oldPort = comm.CommPort();
    const QHash<int, QString> paths = changedPortPaths();
    // For each changed number this holds what storedPortPath returned, which restorePortPath
    // receives back unchanged.
    QHash<int, std::optional<QString>> oldPaths;
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        oldPaths.insert(it.key(), store.storedPortPath(it.key()));
        store.setPortPath(it.key(), it.value());
    }
    const auto restorePaths = [&store, &oldPaths] {
        for (auto it = oldPaths.constBegin(); it != oldPaths.constEnd(); ++it)
            store.restorePortPath(it.key(), it.value());
    };
    const bool wasOpen = comm.PortOpen();
    // Example: port 3 open, path for 3 typed anew, 3 still chosen: the port is closed, set to 3
    // and reopened, so the new device is used. With the port closed and the number unchanged, this
    // block is skipped.
    if (newPort != oldPort || (wasOpen && paths.contains(newPort))) {
        QString err;
        // Close, renumber, reopen: each step runs only when the one before it returned no error.
        if (wasOpen)
            err = comm.setPortOpen(false);
        if (err.isEmpty())
            err = comm.setCommPort(newPort);
        if (err.isEmpty() && wasOpen)
            err = comm.setPortOpen(true);
        if (!err.isEmpty()) {
            // The previous number and devices are put back; a port that could not reopen stays closed.
            if (!comm.PortOpen())
                (void)comm.setCommPort(oldPort);
            restorePaths();
            if (wasOpen)
                m_port.showPortState();
            showFailure(err);
            return;
        }
        if (wasOpen)
            m_port.showPortState();
    }

    // A refused settings text or flow control: the port change stays done, nothing is saved.
    QString err = comm.setSettings(settingsTextFromLists());
    if (err.isEmpty())
        err = comm.setHandshaking(flowControlChoice);
    if (!err.isEmpty()) {
        restorePaths();
        showFailure(err);
        return;
    }
    // The settings panel is updated only while the port is open.
    if (comm.PortOpen())
        m_shell.setPanel(QStringLiteral("Settings"), QStringLiteral("Settings: ") + comm.Settings());

    // Typed text that is not the first entry counts as RS-485; the menus follow the line type.
    s.rs232Selected = cboInterface->currentText() == cboInterface->itemText(0);
    applyInterfaceEnabling(s.rs232Selected);

    m_shell.setPanel(QStringLiteral("Interface"),
                     QStringLiteral("Interface: ") +
                         (s.rs232Selected ? QStringLiteral("RS232") : QStringLiteral("RS485")));
    m_shell.setPanel(QStringLiteral("Comport"), QStringLiteral("COM Port: ") + cboPort->currentText());

    // The control's own values are read back for saving, so the store holds what the control
    // accepted, not the raw list texts.
    store.write(QStringLiteral("Settings"), comm.Settings());
    store.write(QStringLiteral("CommPort"), QString::number(comm.CommPort()));
    store.write(QStringLiteral("Handshaking"), QString::number(comm.Handshaking()));
    store.write(QStringLiteral("Echo"), AppSettings::fromBool(s.echoOn));
    store.write(QStringLiteral("Reconnect"), AppSettings::fromBool(chkReconnect->isChecked()));
    s.askOnNoReply = chkAskOnNoReply->isChecked();
    store.write(QStringLiteral("AskOnNoReply"), AppSettings::fromBool(s.askOnNoReply));
    s.pollAllUnits = chkPollAllUnits->isChecked();
    store.write(QStringLiteral("PollAllUnits"), AppSettings::fromBool(s.pollAllUnits));
    s.pollAsFast = chkPollAsFast->isChecked();
    store.write(QStringLiteral("PollAsFast"), AppSettings::fromBool(s.pollAsFast));
    store.write(QStringLiteral("Interface"), AppSettings::fromBool(s.rs232Selected));
    store.write(QStringLiteral("Time_ss"), QString::number(s.timeSsIndex));
    store.write(QStringLiteral("Time_sr"), QString::number(s.timeSrIndex));
    store.write(QStringLiteral("Time_ms"), QString::number(s.timeMsIndex));
    store.write(QStringLiteral("Time_mr"), QString::number(s.timeMrIndex));
    // One sync after all the writes puts the whole set into the store together.
    store.sync();

    accept();
}

void frmProperties::cmdCancel_Click() {
    // What the choices did at once stays in effect; nothing is saved.
    reject();
}
