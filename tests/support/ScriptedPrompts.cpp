// Scripted operator answers for tests.
#include "ScriptedPrompts.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {
// Names used in the failure texts; "?" is returned only for a value outside the enum.
const char* kindName(ScriptedPrompts::Kind k) {
    switch (k) {
    case ScriptedPrompts::Kind::Message:
        return "message box";
    case ScriptedPrompts::Kind::Input:
        return "input box";
    case ScriptedPrompts::Kind::OpenFile:
        return "open-file dialog";
    case ScriptedPrompts::Kind::SaveFile:
        return "save dialog";
    }
    return "?";
}
} // namespace

ScriptedPrompts::~ScriptedPrompts() {
    // This only warns; verifyAllUsed is what fails the test.
    if (!m_queue.isEmpty())
        qWarning("ScriptedPrompts: %d scripted answer(s) never used", int(m_queue.size()));
}

ScriptedPrompts& ScriptedPrompts::expectMessage(const QString& title, const QString& text, int button) {
    // A null text matches any message text, while an empty one must match exactly. The fields
    // follow Expect's order and leave no answer and no actions.
    m_queue.append({Kind::Message, title, text, !text.isNull(), button, std::nullopt, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectInput(const QString& title, const QString& answer) {
    // The answer is handed back as given; only the Cancel variants queue an absent answer.
    m_queue.append({Kind::Input, title, {}, false, 0, answer, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectInputCancel(const QString& title) {
    m_queue.append({Kind::Input, title, {}, false, 0, std::nullopt, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectOpenFile(const QString& title, const QString& path) {
    m_queue.append({Kind::OpenFile, title, {}, false, 0, path, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectOpenFileCancel(const QString& title) {
    m_queue.append({Kind::OpenFile, title, {}, false, 0, std::nullopt, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::expectSaveFile(const QString& title, const QString& path) {
    m_queue.append({Kind::SaveFile, title, {}, false, 0, path, {}, 0, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::then(std::function<void()> action) {
    // then, holdOpen and whenAsked change the expectation queued last, so they follow the expect
    // call they belong to. On an empty queue they do nothing, and a second call replaces the
    // earlier action.
    if (!m_queue.isEmpty())
        m_queue.last().after = std::move(action);
    return *this;
}

ScriptedPrompts& ScriptedPrompts::holdOpen(int ms) {
    if (!m_queue.isEmpty())
        m_queue.last().holdMs = ms;
    return *this;
}

ScriptedPrompts& ScriptedPrompts::whenAsked(std::function<void()> action) {
    if (!m_queue.isEmpty())
        m_queue.last().before = std::move(action);
    return *this;
}

int ScriptedPrompts::messagesAsked() const {
    return int(std::count_if(m_asked.begin(), m_asked.end(),
                             [](const Asked& a) { return a.kind == Kind::Message; }));
}

// The box counts as standing before `before` runs and for the whole hold, so a box asked from
// either counts as nested. For example, a timer that asks a second box while a held one stands
// raises maxOpen to 2. `after` runs only once the count is down again.
void ScriptedPrompts::answering(const Expect& e) {
    ++m_open;
    m_maxOpen = std::max(m_maxOpen, m_open);
    if (e.before)
        e.before();
    if (e.holdMs > 0) {
        // The local loop lets timers and queued serial replies run while the box stands, and it
        // quits after holdMs.
        QEventLoop loop;
        QTimer::singleShot(e.holdMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    --m_open;
    if (e.after)
        e.after();
}

ScriptedPrompts::Expect ScriptedPrompts::takeNext(Kind kind, const QString& title, const QString& text) {
    // With nothing scripted the test is failed, but the program still gets a Cancel button or an
    // absent answer, so it can go on past the box.
    if (m_queue.isEmpty()) {
        m_failure =
            QStringLiteral("unexpected %1 \"%2\": \"%3\"").arg(QLatin1String(kindName(kind)), title, text);
        QTest::qFail(qPrintable(m_failure), __FILE__, __LINE__);
        Expect e{kind, title, text, false, 0, std::nullopt, {}, 0, {}};
        e.button = Cancel;
        return e;
    }
    // The entry is consumed even on a mismatch, so later prompts are compared with the entries
    // after it. A null expected title matches any title. Text is compared only for messages, so
    // input prompts and dialog filters are not matched.
    Expect e = m_queue.takeFirst();
    if (e.kind != kind || (!e.title.isNull() && e.title != title) || (e.textMatters && e.text != text)) {
        m_failure = QStringLiteral("expected %1 \"%2\" \"%3\", got %4 \"%5\": \"%6\"")
                        .arg(QLatin1String(kindName(e.kind)), e.title, e.text, QLatin1String(kindName(kind)),
                             title, text);
        QTest::qFail(qPrintable(m_failure), __FILE__, __LINE__);
    }
    return e;
}

int ScriptedPrompts::message(const QString& title, const QString& text, Icon icon, int buttons,
                             int defaultButton) {
    // The prompt is logged before matching, so asked() also lists unexpected prompts.
    m_asked.append({Kind::Message, title, text, icon, buttons, defaultButton, {}});
    Expect e = takeNext(Kind::Message, title, text);
    answering(e);
    return e.button;
}

std::optional<QString> ScriptedPrompts::input(const QString& prompt, const QString& title,
                                              const QString& defaultText) {
    m_asked.append({Kind::Input, title, prompt, Icon::None, 0, 0, defaultText});
    Expect e = takeNext(Kind::Input, title, prompt);
    answering(e);
    return e.answer;
}

std::optional<QString> ScriptedPrompts::openFile(const QString& title, const QString& filter, int flags,
                                                 const QString&) {
    // The dialog's flags are logged in the buttons field; the default extension is not used.
    m_asked.append({Kind::OpenFile, title, filter, Icon::None, flags, 0, {}});
    Expect e = takeNext(Kind::OpenFile, title, filter);
    answering(e);
    return e.answer;
}

std::optional<QString> ScriptedPrompts::saveFile(const QString& title, const QString& filter,
                                                 const QString&) {
    m_asked.append({Kind::SaveFile, title, filter, Icon::None, 0, 0, {}});
    Expect e = takeNext(Kind::SaveFile, title, filter);
    answering(e);
    return e.answer;
}

void ScriptedPrompts::verifyAllUsed() {
    if (!m_queue.isEmpty()) {
        const Expect& e = m_queue.first();
        m_failure = QStringLiteral("%1 scripted answer(s) never used, first: %2 \"%3\"")
                        .arg(m_queue.size())
                        .arg(QLatin1String(kindName(e.kind)), e.title);
        // The queue is emptied before failing, so the destructor does not warn again about the
        // same answers.
        m_queue.clear();
        QTest::qFail(qPrintable(m_failure), __FILE__, __LINE__);
    }
}

void ScriptedPrompts::clear() {
    // The count of boxes standing at the moment is not reset.
    m_queue.clear();
    m_asked.clear();
    m_beeps = 0;
    m_maxOpen = 0;
    m_failure.clear();
}
