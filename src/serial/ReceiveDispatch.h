// The single path for device frames going out (sendCommand) and the single handler of everything the
// serial control reports: received text, line events and line errors, and the reply watchdog.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class Shell;
struct AppContext;
class PortConnection;

class ReceiveDispatch : public QObject {
    Q_OBJECT
public:
    ReceiveDispatch(AppContext& context, Shell& shell, PortConnection& port);

    // Writes the frame and a CR when the port is open and marks a reply as awaited; does nothing when the
    // port is closed. The caller shows the frame in lblTr itself.
    void sendCommand(const QString& frame);

    // The serial control's event.
    void onComm();
    // Timer2: the "Status" panel returns to "Status: ".
    void onTimer2();
    // Timer3: the reply watchdog.
    void onTimer3();

    // Timer2 (2000 ms) returns the "Status" panel to "Status: "; Timer3 (2000 ms) is the reply watchdog.
    QTimer* const Timer2;
    QTimer* const Timer3;

    // The event and error texts of a code ("Framing Error"); empty for codes that carry none.
    [[nodiscard]] static QString eventText(int code);
    [[nodiscard]] static QString errorText(int code);

    // How long a reply without its CR waits for the rest before it is read as it is.
    static constexpr int kPartialReplyMs = 150;
    // The longest piece without CR that is kept waiting for the rest; longer ones are handed on as text.
    static constexpr qsizetype kPartialReplyLimit = 4096;
    // Hands on a piece of a reply that did not get its CR in time.
    void flushPartial();

signals:
    // Every received text as it is handed on (one reply at a time while a monitor or a program run polls).
    void replyReceived(const QString& text);
    // Received text for the terminal pane: everything that arrives while neither monitor runs.
    void terminalText(const QString& text);
    // The reply to the multi-unit monitor's poll of the unit it waits for.
    void multiReplyReceived(const QString& reply);

private:
    void receive(QString& eventText, QString& errorText);
    // The receive steps for one text.
    void handleText(const QString& text);
    [[nodiscard]] bool assemblingReplies() const;
    // Asks "Click Cancel to quit, OK to ignore."; Cancel closes the port and shows it closed.
    void askQuitOrIgnore(const QString& prompt);

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    // Timer3 runs for a write that awaits a reply (not only for output the terminal sent).
    bool m_watchingReply = false;
    // Received bytes of a reply whose CR has not arrived yet (while polling).
    QByteArray m_partial;
    QTimer m_flushPartial;
};
