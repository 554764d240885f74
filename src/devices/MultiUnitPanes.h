// The panes of the multi-unit views: fraMulti holds four (two rows of two), fraMulti8 eight (two rows of
// four); each pane shows a unit's number, name, reading, set point, display unit and set point scroll bar.
#pragma once

#include "MultiUnitMonitor.h"

#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollBar>

// One pane's controls. The objectNames carry the pane index: "lblMDRe(2)", "HScMD8(5)".
struct MultiPane {
    QGroupBox* frame = nullptr;   // fraMD(i) / fraMD8(i)
    QLabel* number = nullptr;     // lblMDNum(i) / lblMD8Num(i)
    QLabel* name = nullptr;       // lblMDName(i) / lblMD8Name(i)
    QLabel* reading = nullptr;    // lblMDRe(i) / lblMD8RE(i)
    QLabel* setPoint = nullptr;   // lblMDSP(i) / lblMD8SP(i)
    QLabel* unit = nullptr;       // lblMDEU(i) / lblMD8EU(i)
    QScrollBar* scroll = nullptr; // hscMD(i) / HScMD8(i), 0 to 1100
};

// Builds the four panes of fraMulti, in order 0 top left, 1 top right, 2 bottom left, 3 bottom right.
// Every pane starts hidden; the monitor shows the ones that hold a unit.
[[nodiscard]] QList<MultiPane> buildFourPanes(QGroupBox* fraMulti);
// Builds the eight panes of fraMulti8: 0 to 3 on top, 4 to 7 below, each row from left to right.
[[nodiscard]] QList<MultiPane> buildEightPanes(QGroupBox* fraMulti8);

// The window's multi-unit views: the four and eight panes and the paging buttons, shown as the monitor says;
// the panes' scroll bars (of the view shown) enter set points and the buttons ask for pages.
class MultiUnitPaneView final : public QObject, public MultiUnitView {
    Q_OBJECT
public:
    // The frames the window keeps for the monitor's two views, and its paging buttons.
    struct Frames {
        QGroupBox& fraMulti;
        QGroupBox& fraMulti8;
        QPushButton& cmdLeftSh;
        QPushButton& cmdRightSh;
    };
    // `paneCount` is the view marked (AppState::paneCount): 8 shows the eight panes, anything else four.
    MultiUnitPaneView(const Frames& frames, const int& paneCount, QObject* parent);
    // Scroll bars and buttons act on this monitor.
    void follow(MultiUnitMonitor& monitor);

    [[nodiscard]] int paneSlots() const override { return int(panes().size()); }
    void fillPane(int index, const QString& number, const QString& name, const QString& unit) override;
    void hidePane(int index) override;
    void showReading(int index, const QString& text, const QString& toolTip) override;
    void clearReading(int index) override;
    void showSetPoint(int index, const QString& text) override;
    void showRunning(bool running, bool viewMarked) override;
    void enablePageUp(bool enabled) override { m_frames.cmdRightSh.setEnabled(enabled); }
    void enablePageDown(bool enabled) override { m_frames.cmdLeftSh.setEnabled(enabled); }

private:
    [[nodiscard]] const QList<MultiPane>& panes() const { return m_paneCount == 8 ? m_eight : m_four; }
    Frames m_frames;
    const int& m_paneCount;
    QList<MultiPane> m_four;
    QList<MultiPane> m_eight;
};
