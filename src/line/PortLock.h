// One port, one owner: the system's lock file of a serial device ("LCK..ttyUSB0" in /run/lock or /var/lock,
// the holder's pid on its first line) and the terminal's exclusive mode (TIOCEXCL). QSerialPort on Linux
// already takes a lock file named after the path it was given and sets TIOCEXCL; this adds the lock of the
// device a link leads to (devsim's --link, udev's /dev/serial/by-id names) and names the holder when an
// open is refused. POSIX only; elsewhere every call does nothing.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QLockFile;

namespace portlock {

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3, "LCK.._tmp_tty" for /tmp/tty: the name
// QSerialPort gives the lock of that path (the path without "/dev/", '/' written as '_').
[[nodiscard]] QString lockName(const QString& path);

// The first of /run/lock and /var/lock this user may write, empty when neither (then the terminal's
// exclusive mode alone keeps a second opener out).
[[nodiscard]] QString lockDirectory();

struct Holder {
    qint64 pid = 0;
    QString name; // /proc/<pid>/comm, else the program named in the lock file
};

// A living process that holds a lock file of `path` (of the path itself or of the device it leads to),
// looked for in `directories` (by default the lock folders and /tmp, where QSerialPort goes when the lock
// folders cannot be written). A lock whose process is gone holds nothing.
[[nodiscard]] std::optional<Holder> holderOf(const QString& path);
[[nodiscard]] std::optional<Holder> holderOf(const QString& path, const QStringList& directories);

// "/dev/ttyUSB0 is in use by dravelo-station, process 812".
[[nodiscard]] QString inUseText(const QString& path, const Holder& holder);

// The lock of the device behind a link, held while the port is open. A path that is the device itself is
// left to QSerialPort's own lock of the same name.
class DeviceLock {
public:
    DeviceLock();
    ~DeviceLock();
    // Takes the lock (a stale one, whose process is gone, is taken over). Returns the refusal's text,
    // empty when taken or when there is nothing to take (no link, no writable lock folder).
    [[nodiscard]] QString acquire(const QString& path);
    void release();
    // The lock file held now, empty when none.
    [[nodiscard]] QString heldFile() const;

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_file;
};

// Puts the open terminal `fd` into exclusive mode unless it is already (further opens fail with EBUSY for
// everybody but root). Returns the failure's text; a descriptor that is no terminal is no failure.
[[nodiscard]] QString makeExclusive(int fd);

} // namespace portlock
