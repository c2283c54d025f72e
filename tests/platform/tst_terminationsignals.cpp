// Termination signals become a call from the event loop; when the watcher goes, the handlers it
// found are back, and a handler still running on another thread writes nothing into a file the
// program opens afterwards.
#include "platform/TerminationSignals.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_counted{0};

extern "C" void countSignal(int)
{
    ++g_counted;
}

// Installs a counting handler for a signal for the life of the object.
class CountingHandler
{
public:
    explicit CountingHandler(int signal) : m_signal(signal)
    {
        struct sigaction action = {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(m_signal, &action, &m_old);
    }
    ~CountingHandler() { ::sigaction(m_signal, &m_old, nullptr); }
    CountingHandler(const CountingHandler&) = delete;
    CountingHandler& operator=(const CountingHandler&) = delete;

private:
    int m_signal;
    struct sigaction m_old = {};
};

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalBecomesACall_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalBecomesACall()
    {
        QFETCH(int, signal);
        const CountingHandler before(signal);
        g_counted = 0;
        {
            int calls = 0;
            TerminationSignals watcher([&] { ++calls; });
            QCOMPARE(::raise(signal), 0);
            QTRY_COMPARE(calls, 1);
            QCOMPARE(g_counted.load(), 0);
        }
        // The handler found is back.
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(g_counted.load(), 1);
    }

    // Signals arrive on other threads all the while watchers come and go. After each goes, a
    // file is opened (it takes the lowest free descriptor, often the pipe's former write end);
    // no handler byte may ever land in one.
    void teardownWhileSignalsArrive()
    {
        const CountingHandler before(SIGHUP);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop)
                ::kill(::getpid(), SIGHUP);
        });
        constexpr int kRounds = 300;
        for (int i = 0; i < kRounds; ++i) {
            {
                TerminationSignals watcher([] {});
                std::this_thread::yield();
            }
            const QByteArray path = QFile::encodeName(dir.filePath(QString::number(i)));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            std::this_thread::yield();
            ::close(fd);
        }
        stop = true;
        sender.join();
        for (int i = 0; i < kRounds; ++i)
            QCOMPARE(QFileInfo(dir.filePath(QString::number(i))).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
