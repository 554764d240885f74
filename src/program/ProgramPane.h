// The program pane inside fraProg: reading, set point, step, duration, value to approach, the two progress
// bars, the "Program Loop" box and Quit, each child under its own name.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

class ProgramPane : public QWidget {
    Q_OBJECT
public:
    // Builds the pane inside fraProg, filling it.
    explicit ProgramPane(QGroupBox* fraProg);

    QLabel* lblRe = nullptr;   // reading in the current engineering unit
    QLabel* lblEU1 = nullptr;  // its unit
    QLabel* lblTest = nullptr; // set point applied, %F.S.
    QLabel* lblStep = nullptr;
    QLabel* lblDur = nullptr;
    QLabel* lblVtA = nullptr;
    QProgressBar* ProgressBar1 = nullptr; // step, 0 to 13
    QProgressBar* ProgressBar2 = nullptr; // set point, 0 to 100
    QCheckBox* chkLoop = nullptr;
    QPushButton* Command1 = nullptr;
};
