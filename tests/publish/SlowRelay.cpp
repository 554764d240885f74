// The slow relay: one thread, poll(), non-blocking sockets.
#include "SlowRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Bytes read but not yet passed on, per direction, before the relay stops reading that side.
constexpr std::size_t kMaxQueued = 1 << 20;
// How long a connect of the relay's own may take on loopback before the accept queue counts as full.
constexpr int kFillerConnectMs = 100;
// At most eight connections of the relay's own are tried before start gives up on filling the
// queue.
constexpr int kMaxFillers = 8;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// 0 when the socket has no local address.
int localPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// The client's port as seen from the relay: run() uses it to tell the relay's own filler
// connections from real clients.
int peerPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One recv's worth of bytes, held until due. offset counts bytes already sent, so a partial send
// continues where it stopped.
struct Chunk {
    Clock::time_point due;
    std::string bytes; // empty: the end of the stream (passed on as a FIN)
    std::size_t offset = 0;
};

// One direction of a forwarded connection.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    // Bytes received but not yet sent, summed over all chunks; this is what is compared with
    // kMaxQueued.
    std::size_t queued = 0;
    bool endRead = false; // the sender closed its side
    bool endSent = false; // and that was passed on
    bool blocked = false; // the receiver's buffer is full: wait for POLLOUT
};

// Owns both sockets and closes them when destroyed; dead ends both directions at once.
struct Link {
    int client = -1;
    int upstream = -1;
    Direction up;   // client -> broker
    Direction down; // broker -> client
    bool dead = false;

    Link(int c, int u) : client(c), upstream(u) {
        up.from = c;
        up.to = u;
        down.from = u;
        down.to = c;
    }
    ~Link() {
        ::close(client);
        ::close(upstream);
    }
    // A finished link is removed by run(), which closes its sockets.
    [[nodiscard]] bool finished() const { return dead || (up.endSent && down.endSent); }
};

// Reads what `d.from` has, queued to go on `delay` later.
void readSide(Direction& d, Link& link, std::chrono::milliseconds delay) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Each recv becomes one chunk due `delay` after its arrival: with a 200 ms hop, bytes
            // read at time t are sent at t + 200 ms.
            d.queue.push_back({Clock::now() + delay, std::string(buffer, std::size_t(n))});
            d.queued += std::size_t(n);
            // Reading stops at 1 MiB queued; run() asks for POLLIN again only once sends bring it
            // below that.
            if (d.queued >= kMaxQueued)
                return;
            continue;
        }
        if (n == 0) {
            d.endRead = true;
            // The end is queued behind the data with the same delay, so the FIN follows every byte
            // that came before it.
            d.queue.push_back({Clock::now() + delay, {}});
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            link.dead = true; // reset: both ends go at once
        // EAGAIN: nothing more to read for now.
        return;
    }
}

// Passes on every chunk that is due.
void deliver(Direction& d, Link& link, Clock::time_point now) {
    // Cleared on each call and set again only when a send hits EAGAIN, so POLLOUT is asked for
    // only while the receiver is full.
    d.blocked = false;
    while (!d.queue.empty() && d.queue.front().due <= now) {
        Chunk& c = d.queue.front();
        if (c.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.endSent = true;
            d.queue.pop_front();
            continue;
        }
        // MSG_NOSIGNAL: a closed peer gives an error instead of SIGPIPE, and the link is marked
        // dead.
        const ssize_t n = ::send(d.to, c.bytes.data() + c.offset, c.bytes.size() - c.offset, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                d.blocked = true;
            else
                link.dead = true;
            return;
        }
        // A partial send moves the offset and leaves the chunk at the front for the next call.
        c.offset += std::size_t(n);
        d.queued -= std::size_t(n);
        if (c.offset == c.bytes.size())
            d.queue.pop_front();
    }
}
} // namespace

// Returns the relay's port, or 0 with m_error set. Negative delays count as 0.
int SlowRelay::start(int targetPort, int hopDelayMs, int connectHoldMs) {
    stop();
    m_error.clear();
    m_targetPort = targetPort;
    m_hopDelayMs = std::max(0, hopDelayMs);
    m_holdMs = std::max(0, connectHoldMs);
    m_accepted = 0;
    m_accepting = false;
    m_stop = false;
    {
        std::lock_guard lock(m_stallMutex);
        m_stalled = false;
        // Marks every earlier setStalled request as applied, so none is left waiting on an old
        // number.
        m_stallAppliedAt = m_stallRequest;
        m_threadDone = false;
    }

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in any = loopback(0);
    // A backlog of 0: the accept queue holds one connection.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(m_listenFd, 0) != 0) {
        m_error = QStringLiteral("cannot listen: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return 0;
    }
    // The port the kernel chose at bind.
    m_port = localPort(m_listenFd);

    // With a hold, the accept queue is filled with the relay's own connections, so clients' SYNs
    // go unanswered until run() raises the backlog at holdEnd.
    if (m_holdMs > 0) {
        // Connects of our own until one is not answered: the queue is full, and so it drops SYNs.
        const sockaddr_in self = loopback(m_port);
        bool full = false;
        while (!full && int(m_fillers.size()) < kMaxFillers) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            // A non-blocking connect usually returns EINPROGRESS. Up to 100 ms of POLLOUT, then
            // SO_ERROR 0, mean the handshake completed.
            const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            const bool answered =
                (rc == 0 || (errno == EINPROGRESS && ::poll(&p, 1, kFillerConnectMs) == 1)) &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            if (answered) {
                m_fillers.push_back(fd);
                // The ports are kept so that run() can throw these connections away when it
                // accepts them later.
                m_fillerPorts.push_back(localPort(fd));
            } else {
                // Still in SYN-SENT: closed, so that its own SYN retries take no place from a client's.
                ::close(fd);
                full = true;
            }
        }
        // All eight were answered: the queue never filled, so the hold could not work.
        if (!full) {
            m_error = QStringLiteral("the accept queue did not fill (%1 connections were all answered)")
                          .arg(m_fillers.size());
            closeAll();
            return 0;
        }
    } else {
        // No hold: clients are accepted from the start with a backlog of 16.
        m_accepting = true;
        ::listen(m_listenFd, 16);
    }

    // The eventfd lets stop() and setStalled() wake the thread out of poll.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        m_error = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return 0;
    }
    // The thread starts last, once every descriptor it uses is ready.
    m_thread = std::thread([this] { run(); });
    return m_port;
}

// m_stop, then a wake so that poll returns, then join. Descriptors are closed only after the
// thread has ended.
void SlowRelay::stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    closeAll();
}

// Blocks until the thread has seen the new value. For example, request 3 waits until a loop pass
// copies 3 into m_stallAppliedAt, or until the thread ends. Without a thread it only stores the
// value.
void SlowRelay::setStalled(bool stalled) {
    std::unique_lock lock(m_stallMutex);
    m_stalled = stalled;
    const unsigned request = ++m_stallRequest;
    if (!m_thread.joinable())
        return;
    wake();
    m_stallApplied.wait(lock, [&] { return m_stallAppliedAt == request || m_threadDone; });
}

void SlowRelay::wake() {
    // Adds 1 to the eventfd counter, which makes it readable and ends the thread's poll.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

// Can be called more than once: each descriptor is set to -1 after it is closed.
void SlowRelay::closeAll() {
    for (int fd : m_fillers)
        ::close(fd);
    m_fillers.clear();
    m_fillerPorts.clear();
    for (int* fd : {&m_listenFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_accepting = false;
}

void SlowRelay::run() {
    const auto delay = std::chrono::milliseconds(m_hopDelayMs);
    // The hold runs from the start of the thread.
    const Clock::time_point holdEnd = Clock::now() + std::chrono::milliseconds(m_holdMs);
    std::vector<std::unique_ptr<Link>> links;
    std::vector<pollfd> fds;

    while (!m_stop) {
        Clock::time_point now = Clock::now();
        if (!m_accepting && now >= holdEnd) {
            // The hold is over: a backlog from now on, so that clients connecting together are not held.
            m_accepting = true;
            ::listen(m_listenFd, 16);
        }
        bool stalled;
        {
            std::lock_guard lock(m_stallMutex);
            stalled = m_stalled;
            // Takes the stall value and acknowledges every request made up to now.
            m_stallAppliedAt = m_stallRequest;
        }
        m_stallApplied.notify_all();

        // What to wait for, and until when.
        Clock::time_point until = Clock::time_point::max();
        // While holding, poll wakes at holdEnd to start accepting.
        if (!m_accepting)
            until = holdEnd;
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        // The listening socket is polled only while accepting; events of 0 report only errors.
        fds.push_back({m_listenFd, short(m_accepting ? POLLIN : 0), 0});
        for (const auto& link : links) {
            short clientEvents = 0;
            short upstreamEvents = 0;
            // While stalled, no link asks for anything: nothing is read or sent, data stays queued
            // and the connections stay open.
            if (!stalled) {
                for (const Direction* d : {&link->up, &link->down}) {
                    short& fromEvents = d == &link->up ? clientEvents : upstreamEvents;
                    short& toEvents = d == &link->up ? upstreamEvents : clientEvents;
                    // Reads only until end of stream and while under the queue cap.
                    if (!d->endRead && d->queued < kMaxQueued)
                        fromEvents |= POLLIN;
                    // A blocked direction waits for POLLOUT; otherwise the front chunk's due time
                    // limits the wait.
                    if (d->blocked)
                        toEvents |= POLLOUT;
                    else if (!d->queue.empty())
                        until = std::min(until, d->queue.front().due);
                }
            }
            // A socket with nothing asked of it is left out: its hang-up would end every poll at once.
            fds.push_back({clientEvents ? link->client : -1, clientEvents, 0});
            // poll ignores a negative fd, and the entry still keeps link i at indices 2 + 2i and 3
            // + 2i.
            fds.push_back({upstreamEvents ? link->upstream : -1, upstreamEvents, 0});
        }
        int timeoutMs = -1;
        if (until != Clock::time_point::max()) {
            // Rounded up so poll does not wake just before the chunk is due (12.3 ms left waits
            // 13), and kept between 0 and 60000.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            timeoutMs = int(std::clamp<long long>(left, 0, 60000));
        }
        // Any poll error other than EINTR ends the loop.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Reads the counter to empty the eventfd, so the next poll can block again.
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                // Accepts until the queue is empty, since the socket is non-blocking.
                const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                // A filler reaching accept after the hold is closed at both ends and dropped from
                // both lists.
                const auto filler = std::find(m_fillerPorts.begin(), m_fillerPorts.end(), peerPort(client));
                if (filler != m_fillerPorts.end()) {
                    ::close(client);
                    const auto i = filler - m_fillerPorts.begin();
                    ::close(m_fillers[std::size_t(i)]);
                    m_fillers.erase(m_fillers.begin() + i);
                    m_fillerPorts.erase(filler);
                    continue;
                }
                // The broker is on loopback: a blocking connect returns at once.
                const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = loopback(m_targetPort);
                if (upstream < 0 ||
                    ::connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                    if (upstream >= 0)
                        ::close(upstream);
                    ::close(client); // refused upstream: the client sees its connection end
                    continue;
                }
                // Made non-blocking only after the blocking connect has succeeded.
                setNonBlocking(upstream);
                const int one = 1;
                // TCP_NODELAY on both sides, so Nagle's algorithm adds no wait beyond the set
                // delay.
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                links.push_back(std::make_unique<Link>(client, upstream));
                ++m_accepted;
            }
        }

        if (!stalled) {
            // Only the links that were polled: one accepted just now has no place in fds yet.
            const std::size_t polled = (fds.size() - 2) / 2;
            for (std::size_t i = 0; i < polled && i < links.size(); ++i) {
                Link& link = *links[i];
                const short clientEvents = fds[2 + 2 * i].revents;
                const short upstreamEvents = fds[3 + 2 * i].revents;
                // POLLHUP and POLLERR also lead to a recv, which reports the end (0) or the error.
                if ((clientEvents & (POLLIN | POLLHUP | POLLERR)) && !link.up.endRead)
                    readSide(link.up, link, delay);
                // Skipped when reading the client side has already marked the link dead.
                if ((upstreamEvents & (POLLIN | POLLHUP | POLLERR)) && !link.down.endRead && !link.dead)
                    readSide(link.down, link, delay);
            }
            now = Clock::now();
            // Delivery runs for every link, since due chunks need no poll event; new links have
            // empty queues.
            for (auto& link : links) {
                if (!link->dead)
                    deliver(link->up, *link, now);
                if (!link->dead)
                    deliver(link->down, *link, now);
            }
        }
        // Removing a finished link destroys it, which closes both of its sockets.
        std::erase_if(links, [](const std::unique_ptr<Link>& link) { return link->finished(); });
    }
    links.clear(); // closes both ends of every connection
    {
        std::lock_guard lock(m_stallMutex);
        // Lets a setStalled that is still waiting return once the thread has ended.
        m_threadDone = true;
    }
    m_stallApplied.notify_all();
}
