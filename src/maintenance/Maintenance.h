// The device maintenance procedures: calibration (mnuDCal) and device programming (mnuDProg). Both put the
// window into a procedure mode, open the terminal and wait while the operator follows the device's own
// firmware there, until the device sends its end marker or the operator clicks Cancel.
#pragma once

#include <QObject>
#include <QString>

class Shell;
class Terminal;
class PortConnection;
struct AppContext;

class Maintenance : public QObject {
    Q_OBJECT
public:
    Maintenance(AppContext& context, Shell& shell, PortConnection& port, Terminal& terminal);

    // The command of mnuDCal.
    void calibrate();
    // The command of mnuDProg.
    void programDevice();

    // Ends a waiting procedure at once (the window is closing): clears the procedure flags and ends the
    // wait. The procedure then touches nothing if the program goes on to close.
    void stopForShutdown();

    // True from the confirmation until the frames are shown again.
    [[nodiscard]] bool running() const { return m_running; }

    // The texts the procedures show.
    static QString calibrationQuestion();
    static QString calibrationCaption();
    static QString calibratedMessage();
    static QString calibrationInterruptedMessage();
    static QString programmingQuestion();
    static QString programmingCaption();
    static QString preparationMessage();
    static QString programmingStartText();
    static QString programmingClosingMessage();

private:
    enum class Kind { Calibration, Programming };

    // The whole procedure of either kind; the frames are shown again at the end unless the window closed.
    void run(Kind kind);
    // Steps 3 to 15 after a Yes. False when the wait was cancelled by shutdown (touch nothing then).
    [[nodiscard]] bool runConfirmed(Kind kind);
    // Holds off the commands that would start anything else, and shows the procedure's caption.
    void enterProcedureMode(const QString& caption);
    // Caption back to "Dravelo", the commands as they stand.
    void leaveProcedureMode();
    void informSystemMonitor(const QString& text);

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    Terminal& m_terminal;
    bool m_running = false;
    bool m_waiting = false;
    bool m_stopRequested = false; // the window's closing ended the wait
};
