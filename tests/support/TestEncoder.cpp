// A stand-in for the encoder in runner and stage tests: it does no video work, but writes
// "Pos:" progress text the way the encoder does, writes the file named after "-o", and ends as
// a script tells it. It takes its arguments as the encoder does (already split from the
// Windows-style command line by the program).
//
// Control folder: $PLAITWELL_TESTENCODER_DIR when set, else the folder of this executable
// (so a test program folder with a copy named "asapi.dll" has its own). In it:
//
//   testencoder.log     every run appends one record, before it does anything else:
//                           run
//                           arg <argument 1>
//                           arg <argument 2>
//                           ...
//                           end
//                       with "\" written as "\\", a line feed as "\n", a carriage return
//                       as "\r". The number of records so far is the run's number (from 1).
//   testencoder.script  what to do (optional; without it: write the "-o" file, exit 0).
//
// Script: one command per line; blank lines and lines starting with "#" are skipped. <text>
// is the rest of the line, where \n, \r, \t, \\ and \0 stand for what they say. Commands run
// in order, except "output" and "nooutput", which hold for the whole run.
//
//   run <n> | run *       the following lines apply only to run n (from 1) / to every run
//   output <text>         the content of the "-o" file (default "test encoder output\n")
//   nooutput              write no "-o" file
//   delay <ms>            wait this long before each following chunk (default 0)
//   sync on|off           before each chunk, wait (up to 5 s) until the reader has taken all
//                         that was written, so every chunk reaches it as one read (default on)
//   chunk <text>          write <text> to standard output in one write
//   positions <count> <first> <step>
//                         write <count> chunks "Pos: <p>s <f>f ( 0%)\r", p from <first> in
//                         steps of <step> with one decimal, f = p * 30
//   stderr <text>         write <text> and a line feed to standard error in one write
//   sleep <ms>            wait once
//   hang                  wait until killed (gives up after 10 minutes)
//   fork-hang             start a child of our own that keeps standard output and error open
//                         and waits until killed (gives up after 10 minutes)
//   interrupt <ms> <n>    from now on SIGINT makes the run write "interrupted" to standard
//                         error, wait <ms> and exit with status n (as the encoder closes its
//                         output on SIGINT)
//   interrupt ignore      from now on SIGINT is ignored
//   signal <n>            raise signal n (11: a crash)
//   exit <status>         end now with this exit status (the end of the script exits 0)
//
// The "-o" file is written when the run starts, right after the log record.
//
// A run with "-checkjoin" (the program's check before the first conversion) is no run of the
// script: it writes nothing but its record, appended to testencoder.checks in the same form,
// and answers as testencoder.check says: its first line is the exit status, the rest goes to
// standard error; a first line "hang" waits until killed. Without that file it exits 0.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string controlDir()
{
    if (const char* dir = std::getenv("PLAITWELL_TESTENCODER_DIR"); dir && *dir)
        return dir;
    char self[4096];
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0)
        return ".";
    std::string path(self, size_t(size));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

void sleepMs(long ms)
{
    if (ms <= 0)
        return;
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        default:
            out += text[i];
            break;
        }
    }
    return out;
}

std::string escapeArgument(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Appends this run's record to the log and returns the run's number.
int recordRun(const std::string& dir, int argc, char** argv)
{
    const std::string log = dir + "/testencoder.log";
    int runs = 0;
    {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line == "end")
                ++runs;
    }
    std::string record = "run\n";
    for (int i = 1; i < argc; ++i)
        record += "arg " + escapeArgument(argv[i]) + "\n";
    record += "end\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, record);
        ::close(fd);
    }
    return runs + 1;
}

// Waits until the reader has taken everything in the pipe on standard output.
void waitUntilDrained()
{
    struct stat info = {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode))
        return;
    for (int i = 0; i < 25000; ++i) {
        int pending = 0;
        if (::ioctl(STDOUT_FILENO, FIONREAD, &pending) != 0 || pending == 0)
            return;
        timespec wait{0, 200000L};
        ::nanosleep(&wait, nullptr);
    }
}

[[noreturn]] void hangUntilKilled()
{
    for (int i = 0; i < 600; ++i)
        sleepMs(1000);
    std::_Exit(99);
}

// What SIGINT does after an "interrupt" command.
long g_interruptDelayMs = 0;
int g_interruptStatus = 2;

extern "C" void onInterrupt(int)
{
    // Only async-signal-safe calls.
    static const char message[] = "interrupted\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    timespec wait{g_interruptDelayMs / 1000, (g_interruptDelayMs % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    ::_exit(g_interruptStatus);
}

struct Command
{
    std::string name;
    std::string text;
};

struct Script
{
    std::vector<Command> commands;
    std::string output = "test encoder output\n";
    bool writeOutput = true;
};

Script loadScript(const std::string& dir, int run)
{
    Script script;
    std::ifstream in(dir + "/testencoder.script");
    std::string line;
    bool applies = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        Command command{line.substr(0, space),
                        space == std::string::npos ? std::string() : line.substr(space + 1)};
        if (command.name == "run") {
            applies = command.text == "*" || std::atoi(command.text.c_str()) == run;
            continue;
        }
        if (!applies)
            continue;
        if (command.name == "output")
            script.output = unescape(command.text);
        else if (command.name == "nooutput")
            script.writeOutput = false;
        else
            script.commands.push_back(command);
    }
    return script;
}

std::string outputPath(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0)
            return argv[i + 1];
    return {};
}

bool isCheck(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-checkjoin") == 0)
            return true;
    return false;
}

int answerCheck(const std::string& dir, int argc, char** argv)
{
    std::string record = "run\n";
    for (int i = 1; i < argc; ++i)
        record += "arg " + escapeArgument(argv[i]) + "\n";
    record += "end\n";
    const std::string log = dir + "/testencoder.checks";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, record);
        ::close(fd);
    }
    std::ifstream in(dir + "/testencoder.check");
    std::string status;
    if (!std::getline(in, status))
        return 0;
    if (status == "hang")
        hangUntilKilled();
    const std::string message((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    writeAll(STDERR_FILENO, message);
    return std::atoi(status.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = controlDir();
    if (isCheck(argc, argv))
        return answerCheck(dir, argc, argv);
    const int run = recordRun(dir, argc, argv);
    const Script script = loadScript(dir, run);

    if (const std::string output = outputPath(argc, argv); script.writeOutput && !output.empty()) {
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << script.output;
    }

    long delay = 0;
    bool sync = true;
    bool wroteChunk = false;
    const auto writeChunk = [&](int fd, const std::string& text) {
        sleepMs(delay);
        if (sync && wroteChunk)
            waitUntilDrained();
        writeAll(fd, text);
        wroteChunk = true;
    };

    for (const Command& command : script.commands) {
        const std::string& name = command.name;
        if (name == "delay") {
            delay = std::atol(command.text.c_str());
        } else if (name == "sync") {
            sync = command.text != "off";
        } else if (name == "chunk") {
            writeChunk(STDOUT_FILENO, unescape(command.text));
        } else if (name == "positions") {
            std::istringstream values(command.text);
            long count = 0;
            double first = 0;
            double step = 0;
            values >> count >> first >> step;
            for (long i = 0; i < count; ++i) {
                const double position = first + double(i) * step;
                char text[128];
                std::snprintf(text, sizeof text, "Pos:%6.1fs %6ldf ( 0%%)\r", position,
                              long(position * 30));
                writeChunk(STDOUT_FILENO, text);
            }
        } else if (name == "stderr") {
            writeChunk(STDERR_FILENO, unescape(command.text) + "\n");
        } else if (name == "sleep") {
            sleepMs(std::atol(command.text.c_str()));
        } else if (name == "hang") {
            hangUntilKilled();
        } else if (name == "fork-hang") {
            const pid_t child = ::fork();
            if (child == 0)
                hangUntilKilled();
        } else if (name == "interrupt") {
            if (command.text == "ignore") {
                std::signal(SIGINT, SIG_IGN);
            } else {
                std::istringstream values(command.text);
                values >> g_interruptDelayMs >> g_interruptStatus;
                std::signal(SIGINT, onInterrupt);
            }
        } else if (name == "signal") {
            const int signal = std::atoi(command.text.c_str());
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        } else if (name == "exit") {
            return std::atoi(command.text.c_str());
        } else {
            const std::string message = "test encoder: unknown command " + name + "\n";
            writeAll(STDERR_FILENO, message);
            return 98;
        }
    }
    return 0;
}
