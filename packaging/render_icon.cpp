// Build tool: writes the program's own icon as PNG files, <folder>/<size>x<size>/dravelo.png, for the
// desktop's icon theme.
#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: dravelo-render-icon FOLDER SIZE...\n");
        return 2;
    }
    const QIcon icon = pictures::programIcon();
    for (const QString& sizeText : args.mid(2)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "dravelo-render-icon: bad size %s\n", qPrintable(sizeText));
            return 2;
        }
        const QPixmap pm = icon.pixmap(QSize(size, size));
        const QString dir = QDir(args[1]).filePath(QStringLiteral("%1x%1").arg(size));
        const QString path = QDir(dir).filePath(QStringLiteral("dravelo.png"));
        // The theme expects the exact size; the icon holds a drawing for each size asked for here.
        if (pm.size() != QSize(size, size) || !QDir().mkpath(dir) || !pm.save(path, "PNG")) {
            std::fprintf(stderr, "dravelo-render-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
