// Terminal pane, received text and the communications log.
#include "Terminal.h"

#include "AppContext.h"
#include "Shell.h"
#include "TerminalEdit.h"
#include "TerminalText.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <utility>

namespace {
const QString kTitle = QStringLiteral("Dravelo");
const QString kStampsKey = QStringLiteral("TerminalTimestamps");
const QString kHexKey = QStringLiteral("TerminalHex");
const QString kStampsItem = QStringLiteral("mnuShowTimestamps");
const QString kHexItem = QStringLiteral("mnuShowHex");
} // namespace

Terminal::Terminal(AppContext& context, Shell& shell, TerminalEdit& box)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell), m_box(&box) {
    setObjectName(QStringLiteral("Terminal"));
    m_box->keyHandler = [this](int code) { return onKey(code); };
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowMs);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        // While text keeps coming, it keeps being gathered; after a quiet interval the next text shows at
        // once.
        const bool had = !m_pending.isEmpty() || m_pendingErase > 0 || m_pendingDrop > 0 ||
                         m_lines.hasChanges() || m_bytes.hasChanges();
        flushPending();
        if (had)
            m_showTimer.start();
    });
    // The pane hidden (the terminal stopped, for example by a procedure's end line): all of it is in the box.
    m_box->installEventFilter(this);
    // The window hides and deletes the box after its own members are gone: stop watching before that.
    // Someone else changed the box (the procedures set their own text, the operator types): a pending drop of
    // the oldest text or erase of the last character meant the text as it was, so neither applies any more.
    // Text still waiting is shown after the change.
    connect(m_box->document(), &QTextDocument::contentsChange, this, [this] {
        if (m_editing)
            return;
        m_pendingDrop = 0;
        m_pendingErase = 0;
    });
    m_shell.registerCommand(QStringLiteral("mnuOpenLog"), [this] { openCommLog(); });
    m_shell.registerCommand(QStringLiteral("mnuCloseLog"), [this] { closeCommLog(); });
    m_shell.registerCommand(kStampsItem, [this] {
        TerminalView::Options o = m_options;
        o.stamps = !o.stamps;
        setViewOptions(o);
    });
    m_shell.registerCommand(kHexItem, [this] {
        TerminalView::Options o = m_options;
        o.hex = !o.hex;
        setViewOptions(o);
    });
    m_options.stamps = AppSettings::toBool(m_ctx.settings.read(kStampsKey), false);
    m_options.hex = AppSettings::toBool(m_ctx.settings.read(kHexKey), false);
    m_shell.setCommandChecked(kStampsItem, m_options.stamps);
    m_shell.setCommandChecked(kHexItem, m_options.hex);
    m_plainFont = m_box->font();
    if (!m_options.plain())
        redrawAll();
}

Terminal::~Terminal() = default;

void Terminal::showText(const QString& text) {
    flushPending();
    m_lines.replace(text, timeOfDay());
    m_bytes.replace(text.toLatin1(), timeOfDay());
    if (m_options.plain())
        m_box->setPlainText(text);
    else
        flushPending();
    m_box->moveCursor(QTextCursor::End);
}

int Terminal::timeOfDay() const {
    return m_ctx.clock.msecsOfDay();
}

void Terminal::setViewOptions(TerminalView::Options options) {
    flushPending();
    m_options = options;
    m_ctx.settings.write(kStampsKey, AppSettings::fromBool(options.stamps));
    m_ctx.settings.write(kHexKey, AppSettings::fromBool(options.hex));
    m_shell.setCommandChecked(kStampsItem, options.stamps);
    m_shell.setCommandChecked(kHexItem, options.hex);
    redrawAll();
}

void Terminal::redrawAll() {
    const QScopedValueRollback<bool> editing(m_editing, true);
    m_box->setReadOnly(!m_options.plain());
    // Hex rows line up in columns only in a fixed-pitch font.
    m_box->setFont(m_options.hex ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : m_plainFont);
    TerminalLines::Changes allLines = m_lines.takeChanges();
    allLines.reset = true;
    TerminalBytes::Changes allBytes = m_bytes.takeChanges();
    allBytes.reset = true;
    if (m_options.plain())
        m_box->setPlainText(m_lines.plainText());
    else if (m_options.hex)
        m_view.draw(*m_box->document(), m_bytes, allBytes, m_options);
    else
        m_view.draw(*m_box->document(), m_lines, allLines, m_options);
    m_box->moveCursor(QTextCursor::End);
    m_box->ensureCursorVisible();
}

bool Terminal::onKey(int code) {
    // What arrived before the key is in the box before the key acts on it.
    flushPending();
    SerialControl& comm = m_ctx.MSComm1;
    if (!m_options.plain()) {
        // A drawn view is not edited locally: the key goes out, and its echo joins the held text.
        if (!comm.PortOpen())
            return true;
        const QByteArray typed(1, char(code));
        (void)comm.Output(typed);
        if (m_ctx.state.echoOn) {
            // The echo is what went out: in hex the byte itself, elsewhere after the received text's rules.
            m_lines.add(terminaltext::process(QString(QChar(code))), [this] { return timeOfDay(); });
            m_bytes.add(typed, [this] { return timeOfDay(); });
            flushPending();
        }
        return true;
    }
    if (!comm.PortOpen())
        return false; // ordinary local editing
    // One character at once; Enter goes out as a carriage return alone.
    (void)comm.Output(QByteArray(1, char(code)));
    if (m_ctx.state.echoOn)
        return false; // the box inserts it at the caret
    // No local echo: a device that echoes makes the character appear through the received text.
    m_box->moveCursor(QTextCursor::End);
    return true;
}

qsizetype Terminal::terminalLength() const {
    if (!m_options.plain())
        return m_lines.length();
    const QTextDocument* doc = m_box->document();
    // The document holds a line break as one block separator; the text it stands for holds CR LF.
    const qsizetype shown = qsizetype(doc->characterCount() - 1) + qsizetype(doc->blockCount() - 1);
    return qMax<qsizetype>(0, shown - m_pendingErase) + m_pending.size() - m_pendingDrop;
}

void Terminal::dropLeading(qsizetype count) {
    QTextDocument* doc = m_box->document();
    qsizetype left = count;
    int cut = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const qsizetype lineLen = b.length() - 1;
        if (left <= lineLen || !b.next().isValid()) {
            cut = b.position() + int(qMin(left, lineLen));
            break;
        }
        left -= lineLen;
        // The line break counts two; a cut between its CR and LF drops the whole break.
        if (left <= 2) {
            cut = b.next().position();
            break;
        }
        left -= 2;
    }
    QTextCursor c(doc);
    c.setPosition(0);
    c.setPosition(cut, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void Terminal::appendReceivedText(const QString& text) {
    const terminaltext::Received r = terminaltext::process(text);
    // The held text, with the time of each line's first character, and the bytes as they came, with the time
    // of each row's first byte, whatever the view. The text holds one character per byte.
    m_lines.add(r, [this] { return timeOfDay(); });
    m_bytes.add(text.toLatin1(), [this] { return timeOfDay(); });
    if (m_options.plain())
        addPlain(r);
    if (m_commLogFile.isOpen() && !r.text.isEmpty())
        writeLog(r.text.toLatin1()); // one byte per character, as received

    // Text after a quiet interval shows at once; text that follows within kShowMs is gathered and shown
    // together: a device streaming small chunks costs one layout and one redraw per interval instead of one
    // per chunk.
    if (!m_showTimer.isActive()) {
        flushPending();
        m_showTimer.start();
    }
}

void Terminal::addPlain(const terminaltext::Received& r) {
    // Dropping the oldest text before the append and dropping it when the text is shown leave the same text;
    // done at showing, the box is edited (and redrawn) once for both.
    if (terminalLength() > terminaltext::maxTerminalText)
        m_pendingDrop += terminaltext::trimCount;
    if (r.eraseLast) {
        // The last character of the terminal text: still waiting here (a line break as its CR LF), or shown.
        if (m_pending.endsWith(QStringLiteral("\r\n")))
            m_pending.chop(2);
        else if (!m_pending.isEmpty())
            m_pending.chop(1);
        else
            ++m_pendingErase;
    }
    m_pending += r.text;
}

bool Terminal::eventFilter(QObject* watched, QEvent* event) {
    // The box is watched through its own pointer: while the window is being destroyed it hides its children
    // after its own members are gone, and nothing of it may be touched then.
    if (watched == m_box && event->type() == QEvent::Hide)
        flushPending();
    return QObject::eventFilter(watched, event);
}

void Terminal::drawChanges() {
    if (m_options.hex) {
        if (m_lines.hasChanges())
            (void)m_lines.takeChanges();
        if (!m_bytes.hasChanges())
            return;
        const QScopedValueRollback<bool> editing(m_editing, true);
        const TerminalBytes::Changes changes = m_bytes.takeChanges();
        m_box->editQuietly([&] { return m_view.draw(*m_box->document(), m_bytes, changes, m_options); });
        return;
    }
    if (m_bytes.hasChanges())
        (void)m_bytes.takeChanges();
    if (!m_lines.hasChanges())
        return;
    const QScopedValueRollback<bool> editing(m_editing, true);
    const TerminalLines::Changes changes = m_lines.takeChanges();
    m_box->editQuietly([&] { return m_view.draw(*m_box->document(), m_lines, changes, m_options); });
}

void Terminal::flushPending() {
    if (!m_options.plain()) {
        drawChanges();
        return;
    }
    // The plain box follows the received text by itself.
    if (m_lines.hasChanges())
        (void)m_lines.takeChanges();
    if (m_bytes.hasChanges())
        (void)m_bytes.takeChanges();
    if (m_pending.isEmpty() && m_pendingErase == 0 && m_pendingDrop == 0)
        return;
    TerminalEdit* box = m_box;
    QTextDocument* doc = box->document();
    const QScopedValueRollback<bool> editing(m_editing, true);
    // Edits at the end through a cursor: nothing else of the text is touched or copied. The caret ends at the
    // end, the newest text in view.
    box->editQuietly([&] {
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        if (m_pendingErase > 0)
            c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, int(m_pendingErase));
        const int changedAt = c.selectionStart();
        if (!m_pending.isEmpty())
            c.insertText(m_pending); // replaces the erased characters, if any
        else if (c.hasSelection())
            c.removeSelectedText();
        if (m_pendingDrop == 0)
            return changedAt;
        dropLeading(m_pendingDrop);
        return 0; // every line moved
    });
    m_pending.clear();
    m_pendingErase = 0;
    m_pendingDrop = 0;
}

void Terminal::writeLog(const QByteArray& bytes) {
    m_logBacklog += bytes;
    if (m_writingLog)
        return; // a failure box is up; this text follows the one being retried
    m_writingLog = true;
    while (m_commLogFile.isOpen() && !m_logBacklog.isEmpty()) {
        const QByteArray text = std::exchange(m_logBacklog, QByteArray());
        // Retry writes what is still unwritten (into a new file at the path when the log was removed or
        // replaced); Cancel closes the log, and that text is not logged, nor what arrived under the box.
        if (!m_commLogFile.writeWithRetry(text, m_ctx.prompts)) {
            m_logBacklog.clear();
            closeCommLog();
        }
    }
    m_logBacklog.clear();
    m_writingLog = false;
}

void Terminal::openCommLog() {
    OperatorPrompts& ask = m_ctx.prompts;
    const QString path = chooseLogFile(ask, QStringLiteral("Open Communications Log File"));
    if (path.isEmpty())
        return;
    // A log opened while another is open replaces it (the command is disabled then anyway).
    closeCommLog();
    const QString error = m_commLogFile.open(path);
    if (!error.isEmpty()) {
        ask.message(kTitle, error, OperatorPrompts::Icon::Warning, OperatorPrompts::Ok, OperatorPrompts::Ok);
        return;
    }
    m_shell.setCaption(QStringLiteral("Dravelo - ") + QFileInfo(path).fileName());
    m_shell.setCommandEnabled(QStringLiteral("mnuOpenLog"), false);
    m_shell.setCommandEnabled(QStringLiteral("mnuCloseLog"), true);
}

void Terminal::closeCommLog() {
    m_commLogFile.close();
    m_shell.setCommandEnabled(QStringLiteral("mnuOpenLog"), true);
    m_shell.setCommandEnabled(QStringLiteral("mnuCloseLog"), false);
    m_shell.setCaption(QString());
}

bool Terminal::commLogOpen() const {
    return m_commLogFile.isOpen();
}
