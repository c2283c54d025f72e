#pragma once

#include <QDialog>

class Platform;
class QLabel;
class QPushButton;
class QTimer;

// The last word before the computer is turned off at the end of a job: a dialog that counts
// down, with Cancel (and Esc, and the close box) as the way back and "Turn Off Now" to go at
// once. It accepts when the count reaches zero.
class PowerOffCountdown : public QDialog
{
    Q_OBJECT

public:
    explicit PowerOffCountdown(int seconds, QWidget* parent = nullptr);

    int secondsLeft() const { return m_left; }
    static QString countdownText(int secondsLeft);

    QLabel* labCountdown = nullptr;
    QPushButton* btnTurnOffNow = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void tick();

    QTimer* m_timer = nullptr;
    int m_left = 0;
};

// Counts down for seconds in a PowerOffCountdown over owner, then asks the system to power
// off through the platform. Returns true when the system took the request (the program then
// closes); false when the user cancelled (nothing else happens) or the system refused (a
// notice owned by owner says so, and the program stays open).
bool confirmPowerOff(QWidget* owner, Platform& platform, int seconds = 60);
