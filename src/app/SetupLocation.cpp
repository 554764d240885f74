// Location of the device table file.
#include "SetupLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// If the executable's directory is a writable directory, setup.dat is kept beside the program.
// Otherwise the per-user data directory is created, and a setup.dat found beside the executable is
// copied there. The copy is made only when the user has no copy yet, so an existing user table is
// never overwritten.
QString setupFilePath(const QString& exeDir, const QString& userDataDir)
{
    const QFileInfo dir(exeDir);
    if (dir.isDir() && dir.isWritable())
        return QDir(exeDir).filePath(QStringLiteral("setup.dat"));
    QDir().mkpath(userDataDir);
    const QString user = QDir(userDataDir).filePath(QStringLiteral("setup.dat"));
    const QString beside = QDir(exeDir).filePath(QStringLiteral("setup.dat"));
    if (!QFile::exists(user) && QFile::exists(beside))
        QFile::copy(beside, user);
    return user;
}

// Uses the application's directory and Qt's writable per-user application data location.
QString setupFilePath()
{
    return setupFilePath(QCoreApplication::applicationDirPath(),
                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
