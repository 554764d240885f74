// The terminal's handling of received text, without any widget: backspaces, line feeds and carriage returns.
#pragma once

#include <QString>
#include <QStringView>

namespace terminaltext {

// The terminal holds at most this many characters before an append; past it the oldest are dropped.
constexpr int maxTerminalText = 16000;
constexpr int trimCount = 4096;

struct Received {
    // What is added to the terminal and written to the communications log.
    QString text;
    // A backspace stood at the start of the chunk: the last character already shown is replaced (at most one
    // per chunk, however many backspaces lead).
    bool eraseLast = false;
};

// A backspace removes the character before it in the same chunk (or, at the chunk's start, the last
// character shown); every line feed of the device's own is dropped; every carriage return gets a line feed.
[[nodiscard]] Received process(QStringView chunk);

} // namespace terminaltext
