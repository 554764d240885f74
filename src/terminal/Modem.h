// The Call menu: dialling a telephone number with an AT command and hanging up again (ATH and a DTR pulse).
#pragma once

#include <QObject>
#include <QString>

class Shell;
struct AppContext;
class PortConnection;

class Modem : public QObject {
    Q_OBJECT
public:
    Modem(AppContext& context, Shell& shell, PortConnection& port);

    void dial();
    void hangUp();

    // How long DTR is held low when hanging up: a modem drops the call only on a drop it can see.
    int dtrPulseMs = 250;

private:
    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    bool m_hangingUp = false;
};
