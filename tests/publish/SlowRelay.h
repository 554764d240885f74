// A TCP relay on loopback that behaves like a slow, distant network: a connect to it waits before it is
// answered, and every chunk of bytes arrives `hopDelayMs` late in each direction. It runs on a thread of its
// own (poll(), not the Qt event loop), so a test can measure the stalls of its own event loop meanwhile.
//
// The connect hold: the relay listens with a backlog of 0 and first fills that one-place accept queue with a
// connection of its own. While the queue is full Linux drops every SYN that arrives (no SYN-ACK, no reset),
// so a client's connect() stays in SYN-SENT and its kernel sends the SYN again later; once `connectHoldMs`
// have passed the relay takes its own connection off the queue (and from then on listens with a backlog of
// 16), and the client's next SYN gets through. The wait is therefore the hold rounded up to the client's
// next SYN retransmission, counted from the client's connect():
// - kernels with net.ipv4.tcp_syn_linear_timeouts (4 by default; this machine, 6.18) send it again about
//   1, 2, 3, 4, 5 and 7 s after the connect: holds of 500, 1100, 1500, 2000, 2200, 3200 ms were measured
//   as waits of 1.02, 2.05, 2.05, 2.05, 3.08, 4.08 s;
// - older kernels (Debian 12's 6.1) back off from the start, 1, 3, 7 s ...: a hold of 2000 ms waits 3 s.
// The hold is counted from start(), the wait from the client's connect: start the relay just before the
// client connects. With the default of 2000 ms a client that connects at once waits 2 to 3 s.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class SlowRelay {
public:
    SlowRelay() = default;
    ~SlowRelay() { stop(); }
    SlowRelay(const SlowRelay&) = delete;
    SlowRelay& operator=(const SlowRelay&) = delete;

    // Listens on a free port of 127.0.0.1 and returns it; forwards every connection it takes to
    // 127.0.0.1:`targetPort`. For the first `connectHoldMs` (0: none) it takes none. 0 on failure, with
    // error() set.
    [[nodiscard]] int start(int targetPort, int hopDelayMs = 60, int connectHoldMs = 2000);
    // Closes the listener and every connection (both ends) and ends the thread.
    void stop();

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString error() const { return m_error; }
    // Clients taken and forwarded so far (the relay's own queue filler not counted).
    [[nodiscard]] int accepted() const { return m_accepted.load(); }
    // Whether the hold is over and the relay takes connections.
    [[nodiscard]] bool accepting() const { return m_accepting.load(); }

    // While stalled nothing is read or passed on either way: the connections stay open, as over a network
    // that went silent. Bytes held meanwhile go on when it is lifted. Returns once the relay's thread has
    // taken the change: nothing sent after setStalled(true) goes on before setStalled(false).
    void setStalled(bool stalled);

private:
    void run();
    void wake();
    void closeAll();

    int m_port = 0;
    int m_targetPort = 0;
    int m_hopDelayMs = 0;
    int m_holdMs = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    // The relay's own connections that fill the accept queue (its client ends), and their local ports.
    std::vector<int> m_fillers;
    std::vector<int> m_fillerPorts;
    QString m_error;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // setStalled() asks (request), the thread answers at the top of its loop (applied).
    std::mutex m_stallMutex;
    std::condition_variable m_stallApplied;
    bool m_stalled = false;
    unsigned m_stallRequest = 0;
    unsigned m_stallAppliedAt = 0;
    bool m_threadDone = false;
    std::atomic<bool> m_accepting{false};
    std::atomic<int> m_accepted{0};
};
