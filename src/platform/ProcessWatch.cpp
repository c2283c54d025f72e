#include "platform/ProcessWatch.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// How often the exit is looked at where the system gives no pidfd to watch.
constexpr int kExitPollMs = 10;

} // namespace

ProcessWatch::ProcessWatch(EncoderProcess& process, qsizetype chunkBytes, QObject* parent)
    : QObject(parent), m_process(process), m_chunkBytes(chunkBytes)
{
    if (process.outputDescriptor() < 0) {
        // No output to read: the exit is all there is to wait for, from the event loop.
        QTimer::singleShot(0, this, [this] {
            if (!m_stopped)
                watchExit();
        });
        return;
    }
    m_output = new QSocketNotifier(process.outputDescriptor(), QSocketNotifier::Read, this);
    connect(m_output, &QSocketNotifier::activated, this, &ProcessWatch::readOutput);
}

ProcessWatch::~ProcessWatch() = default;

void ProcessWatch::stop()
{
    // Only disabled here: a listener may be calling from inside a notifier's own signal. The
    // notifiers go with the watch.
    m_stopped = true;
    if (m_output)
        m_output->setEnabled(false);
    if (m_exit)
        m_exit->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
}

void ProcessWatch::readOutput()
{
    if (m_stopped)
        return;
    QByteArray chunk(m_chunkBytes, Qt::Uninitialized);
    const qsizetype bytes = m_process.read(chunk.data(), m_chunkBytes);
    // Off before anything else: at the end of the output the descriptor has just been closed,
    // and while the listeners run nothing more is read.
    m_output->setEnabled(false);
    if (bytes <= 0) {
        watchExit();
        return;
    }
    chunk.truncate(bytes);
    const QPointer<ProcessWatch> alive(this);
    emit output(chunk);
    if (alive && !m_stopped)
        m_output->setEnabled(true);
}

void ProcessWatch::watchExit()
{
    // The output ends when the child and whatever it started have closed it, which is mostly
    // when the child exits; it may still be finishing.
    const QPointer<ProcessWatch> alive(this);
    lookForExit();
    if (!alive || m_stopped)
        return;
    if (m_process.exitDescriptor() >= 0) {
        m_exit = new QSocketNotifier(m_process.exitDescriptor(), QSocketNotifier::Read, this);
        connect(m_exit, &QSocketNotifier::activated, this, &ProcessWatch::lookForExit);
    } else {
        m_exitPoll = new QTimer(this);
        m_exitPoll->setInterval(kExitPollMs);
        connect(m_exitPoll, &QTimer::timeout, this, &ProcessWatch::lookForExit);
        m_exitPoll->start();
    }
}

void ProcessWatch::lookForExit()
{
    if (m_stopped)
        return;
    const std::optional<ProcessExit> exit = m_process.tryWait();
    if (!exit)
        return;
    // Reaping closed the pidfd: its notifier goes off before the loop could look at it again.
    stop();
    emit finished(*exit);
}
