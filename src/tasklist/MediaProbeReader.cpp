// "plaitwell-probe": the program's MediaInfo reader. It reads the paths the program sends on
// standard input and answers each with the file's facts on standard output (see
// MediaProbeProtocol.h), until its input ends. The library runs here rather than in the
// program: a damaged or crafted file can keep it busy for minutes and take gigabytes, and a
// process that does so can be killed, which a thread of the program cannot.
//
// Started with the program's process id, so that it can tell it lost the program before it
// began watching for that.
#include "tasklist/MediaInfoDll.h"
#include "tasklist/MediaProbeProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends with the program, even in the middle of a file.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || ::getppid() != pid_t(std::atol(argv[1])))
        return 1;
    useUtf8CharacterType();

    QByteArray received;
    char buffer[4096];
    while (true) {
        while (const std::optional<QString> path = takeMediaProbeRequest(received)) {
            if (!writeAll(STDOUT_FILENO, mediaProbeAnswer(readMediaFacts(*path))))
                return 0;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        received.append(buffer, n);
    }
}
