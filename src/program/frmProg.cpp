// The program editor: table, loop box, Load, Save, Run and Cancel.
#include "frmProg.h"

#include "AppContext.h"
#include "ProgramFile.h"
#include "ProgramRunner.h"
#include "ScreenPlacement.h"
#include "ui_frmProg.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>

namespace {
// The open-file dialog's flags: explorer look, read-only box hidden.
constexpr int kOpenFlags = 0x80000 | 0x4;
} // namespace

frmProg::frmProg(AppContext& context, ProgramRunner& runner, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_runner(runner) {
    // The rows are made before the form's controls, so that Tab goes through the table first and the table's
    // first box has the focus when the editor opens.
    const std::array<QLabel*, 12> steps = makeSteps();
    Ui::frmProg ui;
    ui.setupUi(this);
    for (int i = 0; i < progfile::kSteps; ++i) {
        ui.gridSteps->addWidget(steps[i], i + 2, 0);
        ui.gridSteps->addWidget(txtSP[i], i + 2, 1);
        ui.gridSteps->addWidget(txtTime[i], i + 2, 2);
    }
    chkLoop = ui.chkLoop;
    cmdLoad = ui.cmdLoad;
    cmdSave = ui.cmdSave;
    cmdRun = ui.cmdRun;
    cmdCancel = ui.cmdCancel;

    // Only the operator's clicks change loop mode.
    connect(chkLoop, &QCheckBox::clicked, this, &frmProg::chkLoop_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmProg::cmdLoad_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmProg::cmdSave_Click);
    connect(cmdRun, &QPushButton::clicked, this, &frmProg::cmdRun_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmProg::cmdCancel_Click);
    centreOnScreen();
}

// The form holds the frame, its grid and the column headings; the rows are made here: they are one array
// of identical rows, as many as a program has steps, whose boxes the program knows by index ("txtSP(0)").
std::array<QLabel*, 12> frmProg::makeSteps() {
    std::array<QLabel*, 12> steps{};
    for (int i = 0; i < progfile::kSteps; ++i) {
        steps[i] = new QLabel(QString::number(i + 1), this);
        steps[i]->setObjectName(QStringLiteral("lblStep(%1)").arg(i));
        steps[i]->setAlignment(Qt::AlignCenter);
        auto box = [this](const QString& name) {
            auto* e = new QLineEdit(this);
            e->setObjectName(name);
            e->setAlignment(Qt::AlignCenter);
            e->setFixedWidth(90);
            return e;
        };
        txtSP[i] = box(QStringLiteral("txtSP(%1)").arg(i));
        txtTime[i] = box(QStringLiteral("txtTime(%1)").arg(i));
    }
    return steps;
}

void frmProg::centreOnScreen() {
    adjustSize();
    ::centreOnScreen(*this, parentWidget());
}

QString frmProg::fileFilter() {
    return QStringLiteral("Program Files (*.PRG)|*.prg|All Files (*.*)|*.*");
}

void frmProg::chkLoop_Click() {
    m_ctx.state.programLoop = chkLoop->isChecked();
}

void frmProg::showStore() {
    const AppState& s = m_ctx.state;
    for (int i = 0; i < progfile::kSteps; ++i) {
        txtSP[i]->setText(s.programSetPoints[i]);
        txtTime[i]->setText(s.programTimes[i]);
    }
}

void frmProg::cmdLoad_Click() {
    const std::optional<QString> chosen =
        m_ctx.prompts.openFile(QStringLiteral("Open Program File"), fileFilter(), kOpenFlags, QString());
    if (!chosen || chosen->isEmpty())
        return;
    // Load is silent: a file that cannot be read leaves the store as it stands, and the table shows it.
    QFile file(*chosen);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        if (file.error() == QFileDevice::NoError)
            (void)progfile::read(data, m_ctx.state.programSetPoints, m_ctx.state.programTimes);
    }
    showStore();
}

void frmProg::cmdSave_Click() {
    AppContext& c = m_ctx;
    QString path;
    while (true) {
        const std::optional<QString> chosen =
            c.prompts.saveFile(QStringLiteral("Save Program to the File"), fileFilter(), QString());
        if (!chosen || chosen->isEmpty())
            return;
        path = *chosen;
        if (!QFileInfo::exists(path))
            break;
        const int answer = c.prompts.message(
            c.title, QStringLiteral("Replace existing file - ") + path + u'?', OperatorPrompts::Icon::None,
            OperatorPrompts::Ok | OperatorPrompts::Cancel, OperatorPrompts::Ok);
        if (answer == OperatorPrompts::Ok)
            break;
        // Cancel: the file dialog again.
    }
    (void)writeTable(path);
}

bool frmProg::writeTable(const QString& path) {
    progfile::Column setPoints;
    progfile::Column times;
    for (int i = 0; i < progfile::kSteps; ++i) {
        setPoints[i] = txtSP[i]->text();
        times[i] = txtTime[i]->text();
    }
    const QByteArray bytes = progfile::write(setPoints, times);
    while (true) {
        // Written whole: an existing file stays as it was until the new one is complete.
        QSaveFile file(path);
        // Unbuffered: a short write (disk full) shows in write()'s count instead of being lost at commit.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            m_ctx.prompts.message(m_ctx.title, file.errorString(), OperatorPrompts::Icon::Warning,
                                  OperatorPrompts::Ok, OperatorPrompts::Ok);
            return false;
        }
        if (file.write(bytes) == bytes.size() && file.commit())
            return true;
        QString error = file.errorString();
        if (error.isEmpty() || error == QLatin1String("Unknown error"))
            error = QStringLiteral("Cannot write to %1").arg(path);
        file.cancelWriting();
        const int answer =
            m_ctx.prompts.message(m_ctx.title, error, OperatorPrompts::Icon::Critical,
                                  OperatorPrompts::Retry | OperatorPrompts::Cancel, OperatorPrompts::Retry);
        if (answer != OperatorPrompts::Retry)
            return false;
    }
}

void frmProg::cmdRun_Click() {
    AppState& s = m_ctx.state;
    int filled = 0;
    for (int i = 0; i < progfile::kSteps; ++i) {
        s.programSetPoints[i] = txtSP[i]->text();
        s.programTimes[i] = txtTime[i]->text();
        if (!s.programSetPoints[i].isEmpty())
            ++filled;
    }
    if (filled == 0) {
        m_ctx.prompts.message(m_ctx.title, QStringLiteral("Program Table is empty!"),
                              OperatorPrompts::Icon::None, OperatorPrompts::Ok, OperatorPrompts::Ok);
        return;
    }
    // Without a loaded device table there is no device to drive; the editor stays open.
    if (!requireDevice(m_ctx))
        return;
    m_runner.start();
    accept();
}

void frmProg::cmdCancel_Click() {
    reject();
}
