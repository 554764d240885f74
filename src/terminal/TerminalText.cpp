// Received text handling of the terminal.
#include "TerminalText.h"

namespace terminaltext {

Received process(QStringView chunk) {
    Received r;
    // Backspaces: removing the first backspace together with the character before it, again and again, is the
    // same as one pass that drops the last kept character at each backspace.
    QString kept;
    kept.reserve(chunk.size());
    for (const QChar c : chunk) {
        if (c.unicode() == 8) {
            if (kept.isEmpty())
                r.eraseLast = true;
            else
                kept.chop(1);
        } else {
            kept.append(c);
        }
    }
    // Line feeds dropped, then a line feed after every carriage return, so lines end in CR LF.
    r.text.reserve(kept.size() + kept.size() / 8);
    for (const QChar c : std::as_const(kept)) {
        if (c.unicode() == 10)
            continue;
        r.text.append(c);
        if (c.unicode() == 13)
            r.text.append(QChar(10));
    }
    return r;
}

} // namespace terminaltext
