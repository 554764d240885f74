// Serial line settings menu.
#include "LineSettingsMenu.h"

#include "AppContext.h"
#include "NumberText.h"
#include "Shell.h"

#include <QWidget>

// The shell's owner is the parent, so the menu lives as long as that object. Each menu name is
// bound to one handler here.
LineSettingsMenu::LineSettingsMenu(AppContext& context, Shell& shell)
    : QObject(shell.owner()), m_ctx(context), m_shell(shell) {
    setObjectName(QStringLiteral("LineSettingsMenu"));
    m_shell.registerCommand(QStringLiteral("mnuInputLen"), [this] { inputLen(); });
    m_shell.registerCommand(QStringLiteral("mnuRThreshold"), [this] { rThreshold(); });
    m_shell.registerCommand(QStringLiteral("mnuSThreshold"), [this] { sThreshold(); });
    m_shell.registerCommand(QStringLiteral("mnuParRep"), [this] { parityReplace(); });
    m_shell.registerCommand(QStringLiteral("mnuDTREnable"), [this] { dtrEnable(); });
    m_shell.registerCommand(QStringLiteral("mnuHCD"), [this] { cdHolding(); });
    m_shell.registerCommand(QStringLiteral("mnuHCTS"), [this] { ctsHolding(); });
    m_shell.registerCommand(QStringLiteral("mnuHDSR"), [this] { dsrHolding(); });
}

// For example, 5 gives " 5" and -3 gives "-3".
QString LineSettingsMenu::offeredValue(int value) {
    return value >= 0 ? u' ' + QString::number(value) : QString::number(value);
}

// Every space is removed before parsing, so "1 2" reads as 12. The result must fit in
// -32768..32767. For example, 40000 sets failure to "Overflow", returns false and leaves value
// unchanged.
bool LineSettingsMenu::readWholeAnswer(const QString& answer, int& value, QString& failure) {
    QString compact = answer;
    compact.remove(u' ');
    const double v = numtext::toNumber(compact);
    const double whole = numtext::roundHalfEven(v);
    if (whole > 32767 || whole < -32768) {
        failure = QStringLiteral("Overflow");
        return false;
    }
    value = int(whole);
    return true;
}

// Every failure is a warning box offering only Ok, and its answer is not used.
void LineSettingsMenu::showFailure(const QString& text) {
    m_ctx.prompts.message(QStringLiteral("Dravelo"), text, OperatorPrompts::Icon::Warning,
                          OperatorPrompts::Ok, OperatorPrompts::Ok);
}

// The control's current value is offered as the default. A cancel or an empty answer changes
// nothing. A parse failure and a refusal by the setter both end in one warning box.
void LineSettingsMenu::numberItem(const QString& prompt, const QString& title, Getter get, Setter set) {
    SerialControl& comm = m_ctx.MSComm1;
    // The getter is called through its member pointer on the same control the setter changes.
    const std::optional<QString> answer = m_ctx.prompts.input(prompt, title, offeredValue((comm.*get)()));
    if (!answer || answer->isEmpty())
        return;
    int value = 0;
    QString failure;
    // failure is replaced only when parsing succeeded. An empty text from the setter means
    // accepted, and no box shows.
    if (readWholeAnswer(*answer, value, failure))
        failure = (comm.*set)(value); // the control may refuse it; then it keeps its old value
    if (!failure.isEmpty())
        showFailure(failure);
}

void LineSettingsMenu::inputLen() {
    numberItem(QStringLiteral("Enter New InputLen:"), QStringLiteral("InputLen"), &SerialControl::InputLen,
               &SerialControl::setInputLen);
}

void LineSettingsMenu::rThreshold() {
    numberItem(QStringLiteral("Enter New RThreshold:"), QStringLiteral("RThreshold"),
               &SerialControl::RThreshold, &SerialControl::setRThreshold);
}

void LineSettingsMenu::sThreshold() {
    numberItem(QStringLiteral("Enter New SThreshold Value"), QStringLiteral("SThreshold"),
               &SerialControl::SThreshold, &SerialControl::setSThreshold);
}

void LineSettingsMenu::parityReplace() {
    SerialControl& comm = m_ctx.MSComm1;
    const std::optional<QString> answer = m_ctx.prompts.input(
        QStringLiteral("Enter Replace Character"), QStringLiteral("ParityReplace"), comm.ParityReplace());
    // Cancelling, like an empty answer, empties the replacement character.
    const QString first = answer ? answer->left(1) : QString();
    const QString failure = comm.setParityReplace(first);
    if (!failure.isEmpty())
        showFailure(failure);
}

void LineSettingsMenu::dtrEnable() {
    SerialControl& comm = m_ctx.MSComm1;
    // The setter gets the opposite of what the control reports now, so each click toggles DTR.
    const QString failure = comm.setDTREnable(!comm.DTREnable());
    // The check mark shows what the control holds, also after a refusal.
    m_shell.setCommandChecked(QStringLiteral("mnuDTREnable"), comm.DTREnable());
    if (!failure.isEmpty())
        showFailure(failure);
}

// When failure is set, state is ignored. Otherwise the box reads, for example, "CTSHolding =
// True".
void LineSettingsMenu::showLineState(const QString& name, bool state, const QString& failure) {
    // A closed port or a line without modem signals (a pseudo-terminal) cannot report the state.
    if (!failure.isEmpty()) {
        showFailure(failure);
        return;
    }
    m_ctx.prompts.message(QStringLiteral("Dravelo"),
                          name + QStringLiteral(" = ") +
                              (state ? QStringLiteral("True") : QStringLiteral("False")),
                          OperatorPrompts::Icon::None, OperatorPrompts::Ok, OperatorPrompts::Ok);
}

void LineSettingsMenu::cdHolding() {
    // The read brings the state and its error together; showLineState decides which one to show.
    const LineStateRead r = m_ctx.MSComm1.CDHolding();
    showLineState(QStringLiteral("CDHolding"), r.state, r.error);
}

void LineSettingsMenu::ctsHolding() {
    const LineStateRead r = m_ctx.MSComm1.CTSHolding();
    showLineState(QStringLiteral("CTSHolding"), r.state, r.error);
}

void LineSettingsMenu::dsrHolding() {
    const LineStateRead r = m_ctx.MSComm1.DSRHolding();
    showLineState(QStringLiteral("DSRHolding"), r.state, r.error);
}
