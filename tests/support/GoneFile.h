// Takes a file away from under a program that holds it open, the ways an operator or another program can:
// removing it, renaming it away, or putting another file in its place.
#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

namespace gonefile {

// Where a file renamed away ends up.
inline QString movedPath(const QString& path) {
    return path + QStringLiteral(".moved");
}

// The bytes of the file that takes the path's place when it is replaced.
inline QByteArray replacement() {
    return QByteArrayLiteral("another file\r\n");
}

// `how`: "removed", "renamed away" or "replaced" (another file renamed over the path). False on failure.
inline bool makeGone(const QString& path, const QString& how) {
    if (how == u"removed")
        return QFile::remove(path);
    if (how == u"renamed away")
        return QFile::rename(path, movedPath(path));
    if (how == u"replaced") {
        // A save file is written beside the path and renamed over it: the path names a new file at once.
        QSaveFile other(path);
        return other.open(QIODevice::WriteOnly) && other.write(replacement()) == replacement().size() &&
               other.commit();
    }
    return false;
}

} // namespace gonefile
