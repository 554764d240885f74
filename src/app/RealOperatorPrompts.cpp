// Real message boxes, input boxes and file dialogs.
#include "RealOperatorPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace {
// Pairs each OperatorPrompts button flag with its QMessageBox button. message() uses the table
// three ways: to build the button set, to pick the default button and to turn the clicked button
// back into a flag.
const std::pair<int, QMessageBox::StandardButton> kButtons[] = {
    {OperatorPrompts::Ok, QMessageBox::Ok},         {OperatorPrompts::Cancel, QMessageBox::Cancel},
    {OperatorPrompts::Abort, QMessageBox::Abort},   {OperatorPrompts::Retry, QMessageBox::Retry},
    {OperatorPrompts::Ignore, QMessageBox::Ignore}, {OperatorPrompts::Yes, QMessageBox::Yes},
    {OperatorPrompts::No, QMessageBox::No},
};
} // namespace

// Shows a modal box over the parent window and returns the OperatorPrompts flag of the button
// pressed.
int RealOperatorPrompts::message(const QString& title, const QString& text, Icon icon, int buttons,
                                 int defaultButton) {
    QMessageBox box(m_parent);
    box.setWindowTitle(title);
    // Texts mark line breaks with CR (some with CR LF); a label shows only LF as a break.
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::None:
        break;
    }
    QMessageBox::StandardButtons sb;
    for (const auto& [ours, theirs] : kButtons)
        if (buttons & ours)
            sb |= theirs;
    // If no recognised bit is set in buttons, the box still gets Ok, so it can always be closed.
    if (!sb)
        sb = QMessageBox::Ok;
    box.setStandardButtons(sb);
    // A default is set only when defaultButton equals exactly one flag. A combined value matches
    // nothing and leaves Qt's own choice.
    for (const auto& [ours, theirs] : kButtons)
        if (defaultButton == ours)
            box.setDefaultButton(theirs);
    const int chosen = box.exec();
    for (const auto& [ours, theirs] : kButtons)
        if (chosen == theirs)
            return ours;
    // Closed by the frame or Escape: the box's escape button, else Cancel.
    return (buttons & Cancel) ? Cancel : ((buttons & Ok) ? Ok : NoButton);
}

// Returns nullopt only when the dialog is cancelled. An accepted empty entry comes back as an
// empty string, so callers can tell the two apart.
std::optional<QString> RealOperatorPrompts::input(const QString& prompt, const QString& title,
                                                  const QString& defaultText) {
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// Reads the filter as description and pattern pairs separated by '|'. A trailing unpaired part is
// dropped by the i + 1 < size test. Patterns split on ';' are joined with spaces, and "*.*"
// becomes "*" so names without an extension also match. For example, "Text (*.txt)|*.txt;*.TXT"
// becomes "Text (*.txt) (*.txt *.TXT)".
QString RealOperatorPrompts::qtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p == u"*.*")
                p = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

// The flags argument is not read. In AnyFile mode a name that does not exist can be typed and is
// returned as it stands.
std::optional<QString> RealOperatorPrompts::openFile(const QString& title, const QString& filter, int,
                                                     const QString& defaultExt) {
    QFileDialog dialog(m_parent, title);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!defaultExt.isEmpty())
        dialog.setDefaultSuffix(defaultExt.toLower());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// Returns nullopt on cancel or when nothing is selected, otherwise the first selected path.
std::optional<QString> RealOperatorPrompts::saveFile(const QString& title, const QString& filter,
                                                     const QString& defaultExt) {
    QFileDialog dialog(m_parent, title);
    dialog.setNameFilter(qtFilter(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The program asks its own replace question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!defaultExt.isEmpty())
        dialog.setDefaultSuffix(defaultExt.toLower());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

void RealOperatorPrompts::beep() {
    QApplication::beep();
}
