// Peak memory of the encoder "asapi.dll" itself while it measures long inputs, FFmpeg's own
// processes aside: a two-hour clip (32x32 pictures at 25 fps, AAC sound) and a six-minute
// QuickTime file whose 48 kHz PCM sound holds 17.3 million samples.
//
// Each input is converted with the program's conversion line until ffmpeg has written its
// first frame (by then every input has been measured), then the run is stopped; the encoder's
// high-water mark (VmHWM of its own process) is the figure. The two-hour clip is also checked
// for a join without re-encoding (`-ovc copy -oac copy -checkjoin`), which reads its tables;
// that figure is the run's maximum resident size, which would include an ffprobe it waited for.
//
// Usage: bench_memory [work folder] [encoder]   (default /tmp/plaitwell-bench-memory, where the
// clips are made once and kept, and the built program folder's asapi.dll; another encoder
// gives the figures to compare with)

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Args = std::vector<std::string>;

std::vector<char*> argvOf(const Args& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs a command to its end with its output discarded; its exit status, -1 when it could not
// start. `maxResidentKb` gets the largest resident size of it and the children it waited for.
int run(const Args& args, long* maxResidentKb = nullptr)
{
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (maxResidentKb)
        *maxResidentKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process's own peak resident size in kB, from /proc; -1 once it is gone.
long highWaterKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Whether the encoder's status records on standard output show a frame written.
bool wroteAFrame(const std::string& out)
{
    for (size_t at = out.find("Pos:"); at != std::string::npos; at = out.find("Pos:", at + 4)) {
        double position = 0;
        long frames = 0;
        if (std::sscanf(out.c_str() + at, "Pos:%lfs %ldf", &position, &frames) == 2 && frames > 0)
            return true;
    }
    return false;
}

// Runs the encoder's conversion until ffmpeg has written a frame, stops it, and returns the
// encoder's own peak resident size in kB (-1 when the run failed or could not be watched).
long conversionPeakKb(const std::string& encoder, const std::string& input,
                      const std::string& output)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const Args args = {encoder, input,  "-o",    output, "-oac", "mp3lame",
                       "-ovc",  "lavc", "-ofps", "30",   "-vf",  "scale=32:32"};
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    long peak = -1;
    bool stopped = false;
    bool finished = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (const long now = highWaterKb(pid); now > peak)
            peak = now;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        const bool tooLong = std::chrono::steady_clock::now() - start > std::chrono::minutes(10);
        if (!stopped && (wroteAFrame(text) || tooLong)) {
            kill(pid, SIGINT);
            stopped = true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A short input may be done before a record showed a frame.
            finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(out[0]);
    return stopped || finished ? peak : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/plaitwell-bench-memory";
    const std::string encoder =
        argc > 2 ? argv[2] : std::string(PLAITWELL_PROGRAM_DIR) + "/asapi.dll";
    mkdir(dir.c_str(), 0755);

    const std::string shortClip = dir + "/two-seconds.mp4";
    const std::string longClip = dir + "/two-hours.mp4";
    const std::string pcmClip = dir + "/pcm-17M-samples.mov";
    const Args ffmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    struct Recipe
    {
        std::string file;
        Args args;
    };
    const std::vector<Recipe> recipes = {
        {shortClip,
         {"-f", "lavfi", "-i", "testsrc2=s=32x32:r=25:d=2", "-f", "lavfi", "-i",
          "sine=f=440:r=44100:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
          "-b:a", "32k", shortClip}},
        {longClip,
         {"-f", "lavfi", "-i", "testsrc2=s=32x32:r=25:d=7200", "-f", "lavfi", "-i",
          "sine=f=440:r=44100:d=7200", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
          "-b:a", "32k", longClip}},
        {pcmClip,
         {"-f", "lavfi", "-i", "testsrc2=s=32x32:r=25:d=360", "-f", "lavfi", "-i",
          "sine=f=440:r=48000:d=360", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
          "pcm_s16le", pcmClip}},
    };
    for (const Recipe& r : recipes) {
        if (exists(r.file))
            continue;
        std::printf("making %s\n", r.file.c_str());
        std::fflush(stdout);
        Args make = ffmpeg;
        make.insert(make.end(), r.args.begin(), r.args.end());
        if (run(make) != 0) {
            std::fprintf(stderr, "cannot make %s\n", r.file.c_str());
            return 1;
        }
    }

    bool failed = false;
    const auto report = [&](const char* what, long kb) {
        if (kb < 0) {
            std::printf("%-58s failed\n", what);
            failed = true;
        } else {
            std::printf("%-58s %7.1f MB\n", what, double(kb) / 1024.0);
        }
    };
    std::printf("encoder: %s\n", encoder.c_str());
    report("conversion of a two-second clip, for comparison",
           conversionPeakKb(encoder, shortClip, dir + "/converted-short.avi"));
    report("conversion of the two-hour clip (encoder's own peak)",
           conversionPeakKb(encoder, longClip, dir + "/converted-long.avi"));
    report("conversion of the 17.3 M-sample PCM MOV (encoder's own peak)",
           conversionPeakKb(encoder, pcmClip, dir + "/converted-pcm.avi"));
    long kb = -1;
    const int status = run({encoder, longClip, longClip, "-o", dir + "/joined.mkv", "-ovc", "copy",
                            "-oac", "copy", "-checkjoin", "scale=32:32"},
                           &kb);
    report("copy check of two two-hour clips (run's maximum)", status == 0 ? kb : -1);
    // What the stopped conversions kept.
    for (const char* left : {"/converted-short (incomplete).avi", "/converted-short.avi",
                             "/converted-long (incomplete).avi", "/converted-pcm (incomplete).avi"})
        std::remove((dir + left).c_str());
    return failed ? 1 : 0;
}
