// The single-unit display inside fraSD: device number and name, reading, set point with its scroll bar,
// unit, the alarm and totalizer frames and their buttons, each child under its own name.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

class SingleUnitPane : public QWidget {
    Q_OBJECT
public:
    // Builds the pane inside fraSD, filling it.
    explicit SingleUnitPane(QGroupBox* fraSD);

    QLabel* lblDNumber = nullptr;
    QLabel* lblDName = nullptr;
    QLabel* lblRead = nullptr;
    QLabel* lblSetP = nullptr;
    QLabel* lblEU = nullptr;
    QScrollBar* hscSetP = nullptr;
    QGroupBox* fraDSA = nullptr;
    QLabel* lblAH = nullptr;
    QLabel* lblAL = nullptr;
    QGroupBox* fraTS = nullptr;
    QLabel* lblTS = nullptr;
    QLabel* lblTO = nullptr;
    QPushButton* cmdTReset = nullptr;
    QPushButton* cmdTcontr = nullptr;
    QPushButton* cmdAContr = nullptr;

    // Background of an alarm label: red while it flashes, the button face otherwise.
    void setAlarmFlash(QLabel* label, bool red);
    [[nodiscard]] bool isFlashing(const QLabel* label) const;
    // Text colour of lblTO: red once the stop total is reached, the menu text colour otherwise.
    void setTotalReached(bool reached);
    [[nodiscard]] bool totalReached() const { return m_totalReached; }

private:
    bool m_totalReached = false;
};
