// Saving a file the operator names: whole or not at all.
#pragma once

#include "OperatorPrompts.h"

#include <QByteArray>
#include <QString>

// Asks for the path through the prompts' save dialog (`filter` and `defaultExt` as the dialog takes them) and
// writes `data` through QSaveFile, so a crash or a full disk never leaves half a file. A failure is told in a
// box titled `title`. False when nothing was written (cancelled or failed).
bool saveWholeFileAs(OperatorPrompts& prompts, const QString& title, const QString& filter,
                     const QString& defaultExt, const QByteArray& data);
