#include "platform/TerminationSignals.h"

#include "platform/Errors.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

// The one global of the program: a signal handler gets no argument of ours, so the write end
// of the self-pipe has to be where it can find it. -1 while no TerminationSignals lives.
std::atomic<int> g_signalWriteFd{-1};
// How many handlers are between reading g_signalWriteFd and their write: the destructor waits
// for none before it closes the pipe (see there).
std::atomic<int> g_handlersWriting{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe calls: write() one byte; a full pipe already says enough.
    const int savedErrno = errno;
    ++g_handlersWriting;
    const int fd = g_signalWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    --g_handlersWriting;
    errno = savedErrno;
}

} // namespace

struct TerminationSignals::Saved
{
    std::array<struct sigaction, kSignals.size()> actions{};
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal)), m_saved(std::make_unique<Saved>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw PlaitError(QStringLiteral("Unable to watch for termination signals."));
    m_readFd = ends[0];
    m_writeFd = ends[1];
    int expected = -1;
    if (!g_signalWriteFd.compare_exchange_strong(expected, m_writeFd)) {
        ::close(m_readFd);
        ::close(m_writeFd);
        throw PlaitError(QStringLiteral("Termination signals are watched already."));
    }

    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readPipe(); });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &m_saved->actions[i]);
}

TerminationSignals::~TerminationSignals()
{
    // A signal may be delivered to any thread of the program, so a handler can be running on
    // another thread right now, holding the write end's number. Closing the pipe under it would
    // let its byte go into whatever the program opens next under that number (a file of the
    // user's, say), and closing the read end first would make its write raise SIGPIPE. So:
    // first no new handler runs (the handlers found are back) and none that starts now finds
    // the pipe; then the ones already past that point finish their one write; only then the
    // pipe closes. A handler interrupting this thread runs to its end before the wait goes on,
    // so the wait cannot block itself.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &m_saved->actions[i], nullptr);
    g_signalWriteFd.store(-1);
    while (g_handlersWriting.load() != 0)
        ::sched_yield();
    m_notifier.reset();
    ::close(m_readFd);
    ::close(m_writeFd);
}

void TerminationSignals::readPipe()
{
    char bytes[64];
    bool signalled = false;
    while (::read(m_readFd, bytes, sizeof bytes) > 0)
        signalled = true;
    if (signalled && m_onSignal)
        m_onSignal();
}
