// The Commands menu's manual device commands: Check Line, Transmit, Receive (a set point for the current
// device) and Global (a set point for every device on the line).
#pragma once

#include <QObject>

class Shell;
struct AppContext;
class PortConnection;
class ReceiveDispatch;

class ManualCommands : public QObject {
    Q_OBJECT
public:
    ManualCommands(AppContext& context, Shell& shell, PortConnection& port, ReceiveDispatch& dispatch);

    void checkLine();
    void transmit();
    void receive();
    void global();

private:
    // The current device's frame with its letter sent through sendCommand and shown in lblTr.
    void sendToCurrent(const QString& frame);

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
};
