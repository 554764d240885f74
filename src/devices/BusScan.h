// The bus scan: on an RS-485 line, sends the read frame to every address a device can have, one at a time,
// and notes who answers. It sends nothing but read frames, holds the line as a window mode while it runs,
// and leaves the port as it found it (open or closed), also when cancelled.
#pragma once

#include "BusScanRules.h"

#include <QList>
#include <QObject>
#include <QString>

class Shell;
struct AppContext;
class PortConnection;
class ReceiveDispatch;

class BusScan : public QObject {
    Q_OBJECT
public:
    BusScan(AppContext& context, Shell& shell, PortConnection& port, ReceiveDispatch& dispatch);

    static constexpr int kDefaultTimeoutMs = busscan::kDefaultTimeoutMs;

    // The addresses probed, in order: every printable character but the double quote.
    [[nodiscard]] static QString addresses();

    // Why the scan cannot run now (RS-232 chosen, a mode runs); empty when it can.
    [[nodiscard]] QString refusal() const;

    using Responder = busscan::Responder;
    enum class Outcome { Finished, Cancelled, Failed, Closing };
    // Probes every address, waiting up to `timeoutMs` for each reply on a local event loop. Failed: refused
    // (the refusal was shown), the port would not open, or the line went away.
    Outcome run(int timeoutMs);
    // Ends a running scan after the address being probed.
    void cancel();
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] const QList<Responder>& responders() const { return m_responders; }

signals:
    // `done` of `total` addresses probed.
    void progress(int done, int total);
    void responderFound(const BusScan::Responder& responder);

private:
    // Sends the read frame to `address` and waits for its reply; false when the scan must end.
    bool probe(QChar address, int timeoutMs);

    AppContext& m_ctx;
    Shell& m_shell;
    PortConnection& m_port;
    ReceiveDispatch& m_dispatch;
    bool m_running = false;
    bool m_cancelled = false;
    QList<Responder> m_responders;
};
