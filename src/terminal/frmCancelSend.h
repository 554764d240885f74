// The small window shown while a text file is transmitted: what is sent, and a Cancel button (Escape too).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class frmCancelSend : public QDialog {
    Q_OBJECT
public:
    explicit frmCancelSend(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPushButton* Command1 = nullptr;

    // Set by Cancel (or Escape); the transmission clears it when it starts and sets it when it ends.
    bool cancelSendRequested = true;

public slots:
    // Escape and the window manager's close end up here: both mean Cancel, and the window stays until the
    // transmission hides it.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
};
