/*
 * A countdown dialog, driven by a one-second QTimer, that accepts itself when the count reaches
 * zero, and confirmPowerOff, which runs it modally and then asks the platform to power off. After
 * the count, showAsking turns the same dialog into a notice without working buttons. reject does
 * nothing while m_asking is set, so the notice cannot be dismissed while the platform is asked. On
 * refusal the dialog is hidden and a message box explains why, with the platform's failure text
 * when it gives one.
 */
#include "desktop/PowerOffCountdown.h"

#include "platform/Platform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

PowerOffCountdown::PowerOffCountdown(int seconds, QWidget* parent)
    : QDialog(parent), m_left(std::max(seconds, 0))
{
    setObjectName(QStringLiteral("PowerOffCountdown"));
    setWindowTitle(QStringLiteral("Turn Off"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(14);

    labCountdown = new QLabel(countdownText(m_left), this);
    labCountdown->setObjectName(QStringLiteral("labCountdown"));
    labCountdown->setWordWrap(true);
    column->addWidget(labCountdown);

    auto* buttons = new QDialogButtonBox(this);
    btnTurnOffNow =
        buttons->addButton(QStringLiteral("&Turn Off Now"), QDialogButtonBox::AcceptRole);
    btnTurnOffNow->setObjectName(QStringLiteral("btnTurnOffNow"));
    // Cancel is the standard button, so it carries RejectRole and the platform's own label.
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter must not turn the computer off by accident: Cancel is the default.
    btnTurnOffNow->setAutoDefault(false);
    btnCancel->setDefault(true);
    btnCancel->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(380);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &PowerOffCountdown::tick);
    m_timer->start();
}

QString PowerOffCountdown::countdownText(int secondsLeft)
{
    // The singular is used only for exactly 1; a count of 0 reads "0 seconds".
    return secondsLeft == 1
               ? QStringLiteral("The joining is completed. The computer will be turned off in "
                                "1 second.")
               : QStringLiteral("The joining is completed. The computer will be turned off in "
                                "%1 seconds.")
                     .arg(secondsLeft);
}

void PowerOffCountdown::showAsking()
{
    m_asking = true;
    m_timer->stop();
    labCountdown->setText(QStringLiteral("Turning the computer off..."));
    btnTurnOffNow->setEnabled(false);
    btnCancel->setEnabled(false);
    // Made modal so the window under it takes no input while powerOff runs. It is shown, not
    // exec'd, so control goes back to the caller at once.
    setModal(true);
    show();
}

void PowerOffCountdown::reject()
{
    // Esc and the close box cannot take back a request already made.
    if (!m_asking)
        QDialog::reject();
}

void PowerOffCountdown::tick()
{
    // Counts down by one each second and stops at zero. From 3 the ticks show 2, 1, 0, and the
    // tick that reaches 0 stops the timer and accepts.
    if (m_left > 0)
        --m_left;
    labCountdown->setText(countdownText(m_left));
    if (m_left == 0) {
        m_timer->stop();
        accept();
    }
}

bool confirmPowerOff(QWidget* owner, Platform& platform, int seconds)
{
    PowerOffCountdown countdown(seconds, owner);
    // A count of zero or less skips the dialog and asks at once. Cancel, Esc or the close box
    // returns false before anything is asked, while Turn Off Now accepts early.
    if (seconds > 0 && countdown.exec() != QDialog::Accepted)
        return false;
    countdown.showAsking();
    const bool accepted = platform.powerOff();
    // The dialog is hidden before any message box, so the notice does not sit under it.
    countdown.hide();
    if (accepted)
        return true;
    const QString failure = platform.powerOffFailure();
    QString text = QStringLiteral("The joining is completed, but the system did not allow the "
                                  "computer to be turned off. The program stays open.");
    // A non-empty failure text from the platform replaces the general sentence about the refusal.
    if (!failure.isEmpty())
        text = QStringLiteral("The joining is completed, but the computer could not be turned "
                              "off: %1. The program stays open.")
                   .arg(failure);
    platform.messageBox(owner, text, QStringLiteral("Turn Off"), MsgIcon::Information,
                        MsgButtons::Ok);
    return false;
}
