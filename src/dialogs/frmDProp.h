// The device properties dialog: edits the live device table one device at a time, adds and removes
// devices (keeping the main window's device list in step), and writes setup.dat on OK.
#pragma once

#include <QDialog>
#include <QList>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class CurrentDevice;
struct AppContext;
struct DeviceRecord;

class frmDProp : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog and runs the opening steps, so a test can drive it without exec(): set fields,
    // then call the button slots.
    frmDProp(AppContext& context, CurrentDevice& currentDevice, QWidget* parent);

    // Dialog state.
    int editedUnit = 1;
    int fieldsReady = 0;
    int currentTab = 1;

    // Controls.
    QTabWidget* tabSettings = nullptr;
    std::array<QWidget*, 3> fraSettings{};
    QLabel* lblDevNum = nullptr;
    QComboBox* cboNumU = nullptr;
    QLabel* lblTotalU = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemuve = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // General
    QLineEdit* txtName = nullptr;
    QLineEdit* txtAddress = nullptr;
    std::array<QRadioButton*, 2> optAInt{};
    QComboBox* cboEUnit = nullptr;
    QLineEdit* txtMFR = nullptr;
    QLabel* Label4 = nullptr; // flow range unit
    std::array<QRadioButton*, 2> optCRC{};
    // Totalizer
    std::array<QRadioButton*, 2> optEnable{};
    QLineEdit* txtTStart = nullptr;
    QLineEdit* txtTStop = nullptr;
    QComboBox* cboTAction = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* cmdTSetZero = nullptr;
    // Alarm
    std::array<QRadioButton*, 2> optAEnable{};
    QLineEdit* txtAHigh = nullptr;
    QLineEdit* txtALow = nullptr;
    QComboBox* cboAAction = nullptr;

    // The flow range unit label of a unit list position.
    [[nodiscard]] static QString flowRangeUnit(int euPosition);
    // True for an address the Add prompt accepts: one printable character other than a double quote.
    [[nodiscard]] static bool isAddressCharacter(const QString& text);
    // OK's saving: writes the live table's devices (in table order) to setup.dat through a save file and
    // announces the saved table; a failure is shown and false returned (the old file stays whole). Other
    // commands that change the table save through this too.
    static bool saveDeviceTable(AppContext& context, CurrentDevice& currentDevice,
                                const QList<DeviceRecord>& records);

public slots:
    void cmdAdd_Click();
    void cmdRemuve_Click();
    void cmdTSetZero_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    // No button answers Esc.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Builds the controls from the form, points the members above at them and sets what the form cannot
    // hold: the validators of the text fields and the device list's read-only text part.
    void takeForm();
    void connectFields();
    void centreOnScreen();

    DeviceRecord& edited();
    // Device switch: the selected entry of cboNumU becomes the edited device and fills the fields.
    void onDeviceSwitch();
    void fillFields();
    void onAddressChanged(const QString& text);
    // Selects an entry of a list so that its selection handling runs even when the position is unchanged.
    static void reselect(QComboBox* list, int position);

    AppContext& m_ctx;
    CurrentDevice& m_currentDevice;
};
