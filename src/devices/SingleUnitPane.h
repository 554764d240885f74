// The single-unit display inside fraSD: device number and name, reading, set point with its scroll bar,
// unit, the alarm and totalizer frames and their buttons, each child under its own name.
#pragma once

#include "SingleUnitMonitor.h"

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

// The window's view of the single-unit monitor: the pane in fraSD, shown as the monitor says; its scroll bar
// and buttons act on the monitor.
class SingleUnitPaneView final : public QObject, public SingleUnitView {
    Q_OBJECT
public:
    // Builds the pane inside `fraSD`, the frame the window keeps for it.
    explicit SingleUnitPaneView(QGroupBox& fraSD);
    void follow(SingleUnitMonitor& monitor);
    [[nodiscard]] SingleUnitPane& pane() { return *m_pane; }

    void showPane(bool shown) override;
    void showDevice(const QString& number, const QString& name, const QString& unit) override;
    void showReading(const QString& text, const QString& toolTip) override;
    void showSetPoint(const QString& text) override { m_pane->lblSetP->setText(text); }
    [[nodiscard]] int setPointPosition() const override { return m_pane->hscSetP->value(); }
    void moveSetPoint(int position) override { m_pane->hscSetP->setValue(position); }
    void showAlarm(bool high, const QString& text) override {
        (high ? m_pane->lblAH : m_pane->lblAL)->setText(text);
    }
    void flashAlarm(bool high, bool red) override {
        m_pane->setAlarmFlash(high ? m_pane->lblAH : m_pane->lblAL, red);
    }
    void enableAlarms(bool enabled) override { m_pane->fraDSA->setEnabled(enabled); }
    void enableTotalStop(bool enabled, const QString& stopTotal) override;
    void showTotal(const QString& text) override { m_pane->lblTO->setText(text); }
    void showTotalReached(bool reached) override { m_pane->setTotalReached(reached); }

private:
    QGroupBox& m_frame;
    SingleUnitPane* m_pane;
};
