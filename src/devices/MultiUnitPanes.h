// The panes of the multi-unit views: fraMulti holds four (two rows of two), fraMulti8 eight (two rows of
// four); each pane shows a unit's number, name, reading, set point, display unit and set point scroll bar.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QList>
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
