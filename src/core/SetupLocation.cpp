// Location of the device table file.
#include "SetupLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString setupFilePath(const QString& exeDir, const QString& userDataDir, bool exeDirWritable) {
    // A writable executable folder is used as it is, with no copy.
    if (exeDirWritable)
        return QDir(exeDir).filePath(QStringLiteral("setup.dat"));
    // The user folder is made first so that the copy below has a place to land.
    QDir().mkpath(userDataDir);
    const QString user = QDir(userDataDir).filePath(QStringLiteral("setup.dat"));
    const QString beside = QDir(exeDir).filePath(QStringLiteral("setup.dat"));
    // The table is seeded only when the user has none yet, so an operator's own table is never
    // overwritten; if the copy fails, the user path is still returned.
    if (!QFile::exists(user) && QFile::exists(beside) && QFile::copy(beside, user)) {
        // The copy may keep the installed file's read-only mark (Windows copies it); the operator's own
        // copy must take the table's changes.
        QFile::setPermissions(user, QFile::permissions(user) | QFile::ReadOwner | QFile::WriteOwner);
    }
    return user;
}

QString setupFilePath(const QString& exeDir, const QString& userDataDir) {
    const QFileInfo dir(exeDir);
    // A path that is not a folder counts as not writable.
    return setupFilePath(exeDir, userDataDir, dir.isDir() && dir.isWritable());
}

QString setupFilePath() {
    return setupFilePath(QCoreApplication::applicationDirPath(),
                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString windowSetupFilePath() {
    QString exeDir = QCoreApplication::applicationDirPath();
    const QDir here(exeDir);
    // When the executable's folder holds no "dravelo" but ../app does, ../app is the folder the
    // decision starts from.
    if (!QFileInfo::exists(here.filePath(QStringLiteral("dravelo"))) &&
        QFileInfo::exists(here.filePath(QStringLiteral("../app/dravelo"))))
        exeDir = QDir::cleanPath(here.filePath(QStringLiteral("../app")));
    return setupFilePath(exeDir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
