// The single path for device frames going out (sendCommand) and the single handler of everything the
// serial control reports: received text, line events and line errors, and the reply watchdog.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class Shell;
class LineConversation;
struct AppContext;
class PortConnection;

class ReceiveDispatch : public QObject {
    Q_OBJECT
public:
    ReceiveDispatch(AppContext& context, Shell& shell, PortConnection& port);

    // The manual commands' frames (Check Line, Transmit, Receive): a request through the conversation
    // whose reply the device starts within two seconds; a reply not beginning with "#" asks "Click Cancel
    // to quit, OK to ignore.", no reply shows "No connection!". Does nothing when the port is closed. The
    // caller shows the frame in lblTr itself.
    void sendCommand(const QString& frame);

    // The conversation every frame that expects a reply goes through.
    [[nodiscard]] LineConversation& conversation() { return *m_conversation; }

    // The serial control's event.
    void onComm();
    // Timer2: the "Status" panel returns to "Status: ".
    void onTimer2();

    // Timer2 (2000 ms) returns the "Status" panel to "Status: "; Timer3 is the conversation's reply
    // watchdog.
    QTimer* const Timer2;
    QTimer* Timer3 = nullptr;

    // The event and error texts of a code ("Framing Error"); empty for codes that carry none.
    [[nodiscard]] static QString eventText(int code);
    [[nodiscard]] static QString errorText(int code);

    // The failure boxes of a request that went wrong, one at a time (while one stands, nothing more is
    // asked): "Click Cancel to quit, OK to ignore." with `prompt` (Cancel closes the port and ends the mode
    // that ran), and "No connection!".
    void askQuitOrIgnore(const QString& prompt);
    void reportNoConnection();

    // How long the manual commands' devices may take to start their reply.
    static constexpr int kCommandAnswerMs = 2000;

signals:
    // Every received text as it is handed on (one framed reply at a time while a request waits or a monitor
    // or a program run polls; free text otherwise).
    void replyReceived(const QString& text);
    // Received text for the terminal pane: everything that arrives while neither monitor runs.
    void terminalText(const QString& text);

private:
    void receive();
    // The receive steps for one text.
    void handleText(const QString& text);
    [[nodiscard]] bool assemblingReplies() const;

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    LineConversation* m_conversation;
    // A procedure's text since its last line end, and the timer that ends a line without CR.
    QString m_procedureLine;
    QTimer m_procedureQuiet;
    // Ends the procedure when `line` is its closing text; true when it ended.
    bool procedureEnds(const QString& line, bool quiet);
};
