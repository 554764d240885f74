// Port numbers to devices.
#include "PortMap.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include "AppSettings.h"

namespace portmap {

// Linux numbers ttyS from 0, so port 1 gives /dev/ttyS0 there and COM1 on Windows; port 3 gives
// /dev/ttyS2 or COM3.
QString defaultPath(int n) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

// Both values are trimmed, so one of only spaces counts as empty; a non-empty environment value
// wins over the stored one.
PortTarget resolve(int n, const QString& storedValue, const QString& environmentValue) {
    PortTarget t;
    QString value = environmentValue.trimmed();
    if (!value.isEmpty()) {
        t.origin = QStringLiteral("DRAVELO_COM%1").arg(n);
    } else {
        value = storedValue.trimmed();
        if (!value.isEmpty())
            t.origin = QStringLiteral("[Ports] Com%1").arg(n);
    }
    // Neither source gave a value, so the origin set above is replaced by "default".
    if (value.isEmpty()) {
        t.path = defaultPath(n);
        t.origin = QStringLiteral("default");
    } else if (value.compare(u"sim", Qt::CaseInsensitive) == 0) {
        t.simulated = true;
    } else {
        t.path = value;
    }
    return t;
}

PortTarget resolve(int n, const AppSettings* settings) {
    // Without a settings store the stored value is empty, so only the environment or the default
    // decides.
    const QString stored = settings ? settings->portPath(n) : QString();
    return resolve(n, stored, qEnvironmentVariable(qPrintable(QStringLiteral("DRAVELO_COM%1").arg(n))));
}

QString describe(int n, const PortTarget& target) {
    return QStringLiteral("Com%1 (%2)")
        .arg(n)
        .arg(target.simulated ? QStringLiteral("simulated line") : target.path);
}

} // namespace portmap

QStringList portmap::systemPorts() {
    QStringList paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths << info.systemLocation();
    return paths;
}

QString portmap::serialNumberOf(const QString& path) {
    // The canonical path is empty when the path does not exist; then only an exact system location
    // matches.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Comparing canonical paths lets a link such as a /dev/serial/by-id name find the adapter
        // it leads to.
        if (info.systemLocation() == path ||
            (!canonical.isEmpty() && QFileInfo(info.systemLocation()).canonicalFilePath() == canonical))
            return info.serialNumber();
    }
    return {};
}
