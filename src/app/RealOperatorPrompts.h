// The operator's real prompts: QMessageBox, QInputDialog, QFileDialog and the system beep.
#pragma once

#include "OperatorPrompts.h"

#include <QPointer>
#include <QWidget>

// Implements OperatorPrompts with Qt's standard dialogs. Every dialog opens over m_parent, so it
// is modal over the main window once setParentWindow has been called.
class RealOperatorPrompts final : public OperatorPrompts {
public:
    // Can be called after construction; until then, dialogs open without a parent.
    void setParentWindow(QWidget* parent) { m_parent = parent; }

    int message(const QString& title, const QString& text, Icon icon, int buttons,
                int defaultButton) override;
    std::optional<QString> input(const QString& prompt, const QString& title,
                                 const QString& defaultText) override;
    std::optional<QString> openFile(const QString& title, const QString& filter, int flags,
                                    const QString& defaultExt) override;
    std::optional<QString> saveFile(const QString& title, const QString& filter,
                                    const QString& defaultExt) override;
    void beep() override;

    // "Log Files (*.LOG)|*.log|All Files (*.*)|*.*" -> "Log Files (*.LOG) (*.log);;All Files (*.*) (*)".
    [[nodiscard]] static QString qtFilter(const QString& filter);

private:
    // A QPointer becomes null when the window is destroyed, so a later prompt opens without a
    // parent rather than over a deleted widget.
    QPointer<QWidget> m_parent;
};
