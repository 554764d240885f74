// Where setup.dat lives: beside the executable, or in the per-user data folder when that folder cannot be
// written (an installed program).
#pragma once

#include <QString>

// The executable's folder when it can be written; otherwise QStandardPaths::AppDataLocation, seeded once
// from a setup.dat beside the executable when there is one.
[[nodiscard]] QString setupFilePath();
// The same decision for given folders (tests).
[[nodiscard]] QString setupFilePath(const QString& exeDir, const QString& userDataDir);
// The decision with the executable folder's writability given: tests run as root, who may write anywhere.
[[nodiscard]] QString setupFilePath(const QString& exeDir, const QString& userDataDir, bool exeDirWritable);
// The window's own setup.dat for a program installed beside it (the station, the command line): the
// window's folder is this program's (installed) or ../app (a build tree).
[[nodiscard]] QString windowSetupFilePath();
