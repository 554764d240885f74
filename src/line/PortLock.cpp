// Serial device lock files and exclusive mode (POSIX).
#include "PortLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace portlock {

namespace {

const QString kDevPrefix = QStringLiteral("/dev/");

// The device a path leads to, or the path itself when it leads nowhere known.
QString devicePath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

#ifdef Q_OS_UNIX
bool processAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    // EPERM: the process is there but belongs to somebody else.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
#endif

std::optional<Holder> readLockFile(const QString& file) {
#ifdef Q_OS_UNIX
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The pid on the first line, as an ASCII number (UUCP's "%10d\n" and QLockFile's "812\n" both read);
    // QLockFile's second line names the program.
    const QList<QByteArray> lines = f.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || !processAlive(pid))
        return std::nullopt;
    Holder h;
    h.pid = pid;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        h.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    if (h.name.isEmpty())
        h.name = QString::fromLocal8Bit(lines.value(1)).trimmed();
    if (h.name.isEmpty())
        h.name = QStringLiteral("another program");
    return h;
#else
    Q_UNUSED(file);
    return std::nullopt;
#endif
}

} // namespace

QString lockName(const QString& path) {
    QString name = path.startsWith(kDevPrefix) ? path.mid(kDevPrefix.size()) : path;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

QString lockDirectory() {
#ifdef Q_OS_UNIX
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        if (QFileInfo(QString::fromLatin1(dir)).isDir() && ::access(dir, W_OK | X_OK) == 0)
            return QString::fromLatin1(dir);
    }
#endif
    return {};
}

std::optional<Holder> holderOf(const QString& path, const QStringList& directories) {
    QStringList names{lockName(path)};
    const QString device = devicePath(path);
    if (lockName(device) != names.front())
        names << lockName(device);
    for (const QString& dir : directories)
        for (const QString& name : names)
            if (std::optional<Holder> h = readLockFile(QDir(dir).filePath(name)))
                return h;
    return std::nullopt;
}

std::optional<Holder> holderOf(const QString& path) {
    return holderOf(path, {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QStringLiteral("/tmp")});
}

QString inUseText(const QString& path, const Holder& holder) {
    return QStringLiteral("%1 is in use by %2, process %3").arg(path, holder.name).arg(holder.pid);
}

DeviceLock::DeviceLock() = default;

DeviceLock::~DeviceLock() {
    release();
}

QString DeviceLock::acquire(const QString& path) {
    release();
#ifdef Q_OS_UNIX
    const QString device = devicePath(path);
    if (lockName(device) == lockName(path))
        return {}; // QSerialPort locks this very name itself
    const QString dir = lockDirectory();
    if (dir.isEmpty())
        return {}; // exclusive mode alone
    const QString file = QDir(dir).filePath(lockName(device));
    // QLockFile writes the holder's pid first and takes over a lock whose process is gone, so programs
    // that follow the convention and QSerialPort (which locks the device's own name) see it alike.
    // QLockFile would take a lock of a living holder that wrote only its pid (no program name to compare)
    // for a stale one: the holder is looked up first.
    if (const std::optional<Holder> h = readLockFile(file))
        return inUseText(path, *h);
    // A lock whose process is gone is stale, whatever program wrote it.
    if (QFileInfo::exists(file))
        QFile::remove(file);
    auto lock = std::make_unique<QLockFile>(file);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            if (const std::optional<Holder> h = readLockFile(file))
                return inUseText(path, *h);
            return QStringLiteral("%1 is in use (%2)").arg(path, file);
        }
        return {}; // a lock folder we cannot write after all: exclusive mode alone
    }
    m_lock = std::move(lock);
    m_file = file;
#else
    Q_UNUSED(path);
#endif
    return {};
}

void DeviceLock::release() {
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_file.clear();
}

QString DeviceLock::heldFile() const {
    return m_file;
}

QString makeExclusive(int fd) {
#if defined(Q_OS_UNIX) && defined(TIOCEXCL)
    if (fd < 0)
        return {};
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return {};
#endif
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(fd);
#endif
    return {};
}

} // namespace portlock
