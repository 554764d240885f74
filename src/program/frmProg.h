// The program editor "Program Mode": a table of twelve steps (set point %F.S., approach time s), the loop
// box, loading and saving program files, and Run, which hands the table to the program runner.
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ProgramRunner;
struct AppContext;

class frmProg : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog with an empty table, so a test can drive it without exec(): fill boxes, then call
    // the button slots.
    frmProg(AppContext& context, ProgramRunner& runner, QWidget* parent);

    std::array<QLineEdit*, 12> txtSP{};
    std::array<QLineEdit*, 12> txtTime{};
    QCheckBox* chkLoop = nullptr;
    QPushButton* cmdLoad = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdRun = nullptr;
    QPushButton* cmdCancel = nullptr;

    void chkLoop_Click();
    void cmdLoad_Click();
    void cmdSave_Click();
    void cmdRun_Click();
    void cmdCancel_Click();

    // The file dialog's filter, shared by Load and Save.
    static QString fileFilter();

private:
    // The rows of the table: the step labels (returned) and the boxes of txtSP and txtTime.
    std::array<QLabel*, 12> makeSteps();
    void showStore();
    // Writes the table to `path` whole. Returns false when the operator gave up after a failure.
    bool writeTable(const QString& path);
    void centreOnScreen();

    AppContext& m_ctx;
    ProgramRunner& m_runner;
};
