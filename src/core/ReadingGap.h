// How a pane shows a reading that is not current (its poll got no good reply): the same in every pane.
#pragma once

#include <QString>

namespace readinggap {
// What a missed poll was, as published ("quality" of a reading): the outcome of its request.
inline const QString kNoReply = QStringLiteral("no_reply");
inline const QString kBadReply = QStringLiteral("bad_reply");
inline const QString kLineLost = QStringLiteral("line_lost");

// The text a reading label shows instead of a value.
inline QString text() {
    return QStringLiteral("---");
}
// The tool tip that says why: "no_reply", "bad_reply" or "line_lost" outcomes as the operator reads them.
inline QString noReply() {
    return QStringLiteral("No reply to the last poll");
}
inline QString badReply(const QString& reply) {
    QString shown = reply;
    shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return QStringLiteral("Bad reply to the last poll: \"%1\"").arg(shown);
}
inline QString lineLost() {
    return QStringLiteral("The line was lost");
}
} // namespace readinggap
