// What the main window offers the subsystems below it, so that none of them knows the window: commands by
// menu item name (a menu item and its toolbar twin always change together), the modes that hold commands
// off while they run, the status panels, the caption, the Commands frame's two fields, and the layout
// switches of the central area.
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

class Shell {
public:
    // The modes that run on the line. Each holds off, while it runs, the commands of its row of the window's
    // mode table; what a command's own state says comes back when the mode ends.
    enum class Mode { SingleUnit, MultiUnit, ProgramRun, Procedure, Transmission, BusScan };

    virtual ~Shell() = default;

    // What the menu item `item` ("mnuAutoS") runs; the toolbar button routed to it runs the same.
    virtual void registerCommand(const QString& item, std::function<void()> command) = 0;
    // Runs the command of a menu item, as choosing it does.
    virtual void runCommand(const QString& item) = 0;
    // A command's own state (whole menus by their names too: "mnuFile"); a running mode may hold it off on
    // top of that.
    virtual void setCommandEnabled(const QString& item, bool enabled) = 0;
    // Whether the command can be chosen now (its own state, and no running mode holding it off).
    [[nodiscard]] virtual bool commandEnabled(const QString& item) const = 0;
    virtual void setCommandChecked(const QString& item, bool checked) = 0;
    virtual void setModeRunning(Mode mode, bool running) = 0;

    // A status panel by its key ("Status", "Settings", "Device"...).
    virtual void setPanel(const QString& key, const QString& text) = 0;
    // The window's caption; an empty text brings back the design caption.
    virtual void setCaption(const QString& caption) = 0;
    // The Commands frame: the last frame sent ("Transmited") and the last text received ("Received").
    virtual void showSent(const QString& frame) = 0;
    // At once; a text waiting to be shown by showReceivedSoon is dropped.
    virtual void showReceived(const QString& text) = 0;
    // For a stream: after a quiet interval at once, otherwise the latest text as often as the terminal shows
    // its text.
    virtual void showReceivedSoon(const QString& text) = 0;
    // The connection indicator's picture in front: the connected one when `open`.
    virtual void showPortIndicator(bool open) = 0;
    // The terminal layout: the terminal pane in place of the Commands frame and the current device frame.
    virtual void showTerminalLayout(bool terminal) = 0;
    // The Commands frame and the current device frame, which a procedure hides while it asks and runs.
    virtual void showDeviceFrames(bool shown) = 0;
    // The procedures' Cancel button.
    virtual void showProcedureCancel(bool shown) = 0;

    // The parent of dialogs and the window that boxes centre on; none (nullptr) without a window.
    [[nodiscard]] virtual QWidget* dialogParent() = 0;
    // What owns the subsystems built on this shell (the window, or the station).
    [[nodiscard]] virtual QObject* owner() = 0;
};
