#pragma once

#include <QDialog>

class Platform;
class QLabel;
class QPushButton;
class QTimer;

// The last word before the computer is turned off at the end of a job: a dialog that counts
// down, with Cancel (and Esc, and the close box) as the way back and "Turn Off Now" to go at
// once. It accepts when the count reaches zero. While the system is then asked it stays up
// without its buttons, so that the window under it takes no clicks until the answer is in.
class PowerOffCountdown : public QDialog
{
    Q_OBJECT

public:
    explicit PowerOffCountdown(int seconds, QWidget* parent = nullptr);

    int secondsLeft() const { return m_left; }
    static QString countdownText(int secondsLeft);
    // Stops the count and shows the dialog, buttons disabled, while the system is asked.
    void showAsking();
    bool isAsking() const { return m_asking; }
    void reject() override;

    QLabel* labCountdown = nullptr;
    QPushButton* btnTurnOffNow = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void tick();

    QTimer* m_timer = nullptr;
    int m_left = 0;
    bool m_asking = false;
};

// Counts down for seconds in a PowerOffCountdown over owner, then asks the system to power
// off through the platform, the dialog still up. Returns true when the system took the
// request (the program then closes); false when the user cancelled (nothing else happens) or
// the system refused or could not be asked (a notice owned by owner says why, and the program
// stays open).
bool confirmPowerOff(QWidget* owner, Platform& platform, int seconds = 60);
