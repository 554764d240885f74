// Saving a file the operator names, through QSaveFile.
#include "SaveAs.h"

#include <QSaveFile>

bool saveWholeFileAs(OperatorPrompts& prompts, const QString& title, const QString& filter,
                     const QString& defaultExt, const QByteArray& data) {
    const std::optional<QString> path = prompts.saveFile(title, filter, defaultExt);
    // An empty path counts as a cancel: nothing is written and no box appears.
    if (!path || path->isEmpty())
        return false;
    QSaveFile file(*path);
    QString error;
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (file.write(data) != data.size() || !file.commit())
        error = file.errorString();
    if (error.isEmpty())
        return true;
    prompts.message(title, QStringLiteral("%1 could not be written: %2").arg(*path, error),
                    OperatorPrompts::Icon::Warning, OperatorPrompts::Ok, OperatorPrompts::Ok);
    return false;
}
