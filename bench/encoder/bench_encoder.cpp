// Wall time of the encoder "asapi.dll" against the equivalent direct ffmpeg command, on the
// join of three 60-second clips shaped like the conversion stage's temporary files
// (640x480, 30 fps, MPEG-4 video, MP3 sound). Runs alternate between the two; the medians
// and the fastest runs are compared.
//
// Usage: bench_encoder [work folder] [runs]   (default /tmp/plaitwell-bench-encoder, 3)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// Passed to posix_spawnp, so each spawned command gets this process's environment, including the
// PATH used to find "ffmpeg".
extern char** environ;

namespace {

using Args = std::vector<std::string>;

// What one run of a command cost; wall stays at -1 unless the command both started and exited with
// status 0.
struct Timing
{
    double wall = -1; // seconds; negative when the command failed
    double cpu = 0;   // user and system time of the command and the children it waited for
};

// Runs the command with standard output sent to /dev/null.
Timing timed(const Args& args)
{
    // posix_spawnp wants non-const char pointers; they point into `args`, which outlives the
    // spawn. The list ends with nullptr, as exec argument lists must.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to /dev/null; standard error is left alone, so messages that
    // pass "-v error" still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the wall time includes starting the process.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The "p" variant searches PATH for argv[0]. A nonzero rc means no process was started, and
    // `t` goes back with wall -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Timing t;
    if (rc != 0)
        return t;
    int status = 0;
    rusage usage{};
    // Blocks until the child ends and fills `usage` with the resources it and its waited-for
    // children used.
    wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A command that fails or is killed by a signal keeps wall at -1, but its processor time is
    // still filled in below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        t.wall = seconds;
    // Seconds and microseconds are summed apart; for example 1 s 600000 µs user and 0 s 700000 µs
    // system give 1 + 1.3 = 2.3 s.
    t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return t;
}

// Joins the arguments into one printable line, wrapping in single quotes any argument that holds a
// space, semicolon or bracket, such as the concat filter graph.
std::string shown(const Args& args)
{
    std::string line;
    for (const std::string& a : args) {
        const bool quote = a.find_first_of(" ;[]") != std::string::npos;
        line += (line.empty() ? "" : " ") + (quote ? "'" + a + "'" : a);
    }
    return line;
}

// Takes `v` by value, so sorting leaves the caller's order alone. An even count averages the two
// middle values: {3, 1, 4, 2} sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5. main never passes an
// empty vector, since `runs` is at least 1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Counts only a non-empty file, so an empty file left by a failed make is made again on the next
// start.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/plaitwell-bench-encoder";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string encoder = std::string(PLAITWELL_PROGRAM_DIR) + "/asapi.dll";
    // The result is ignored: a folder left from an earlier run is reused as it is.
    mkdir(dir.c_str(), 0755);

    std::vector<std::string> clips;
    // Clips made by an earlier run are kept and reused. Each clip gets its own tone: 300, 500 and
    // 700 Hz for i = 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        const std::string clip = dir + "/" + std::to_string(i) + ".avi";
        clips.push_back(clip);
        if (exists(clip))
            continue;
        std::printf("making %s\n", clip.c_str());
        const Args make = {"ffmpeg",
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=s=640x480:r=30:d=60",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=f=" + std::to_string(300 + 200 * i) + ":r=44100:d=60",
                           "-ac",
                           "2",
                           "-c:v",
                           "mpeg4",
                           "-q:v",
                           "2",
                           "-c:a",
                           "libmp3lame",
                           "-q:a",
                           "2",
                           clip};
        if (timed(make).wall < 0) {
            std::fprintf(stderr, "cannot make %s\n", clip.c_str());
            return 1;
        }
    }

    // The join stage's command line with the example profile's settings.
    Args viaEncoder = {encoder};
    // The encoder takes the input files first and the options after them.
    viaEncoder.insert(viaEncoder.end(), clips.begin(), clips.end());
    const Args joinOptions = {"-o",        dir + "/joined-encoder.avi",
                              "-ovc",      "lavc",
                              "-lavcopts", "vcodec=mpeg4:vbitrate=800:mbd=2:autoaspect",
                              "-oac",      "mp3lame",
                              "-lameopts", "vbr=2:q=6",
                              "-channels", "2",
                              "-vf",       "scale=640:480",
                              "-srate",    "44100"};
    viaEncoder.insert(viaEncoder.end(), joinOptions.begin(), joinOptions.end());

    // The same join written directly for ffmpeg.
    Args direct = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    // Each clip gets its own -i, so the inputs are numbered 0 to 2, the indices the concat graph
    // names.
    for (const std::string& c : clips)
        direct.insert(direct.end(), {"-i", c});
    direct.insert(direct.end(), {"-filter_complex",
                                 "[0:v][0:a][1:v][1:a][2:v][2:a]concat=n=3:v=1:a=1[v][a]",
                                 "-map",
                                 "[v]",
                                 "-map",
                                 "[a]",
                                 "-c:v",
                                 "mpeg4",
                                 "-b:v",
                                 "800k",
                                 "-mbd",
                                 "rd",
                                 "-c:a",
                                 "libmp3lame",
                                 "-q:a",
                                 "6",
                                 "-ac",
                                 "2",
                                 "-ar",
                                 "44100",
                                 dir + "/joined-ffmpeg.avi"});

    // The two commands run in turn in each round, so a slow spell on the machine tends to fall on
    // both rather than on one.
    std::vector<double> enc, ff, encCpu, ffCpu;
    for (int i = 0; i < runs; ++i) {
        const Timing e = timed(viaEncoder);
        const Timing f = timed(direct);
        // One failed command ends the bench, since the medians would otherwise compare unequal
        // sets of runs.
        if (e.wall < 0 || f.wall < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        enc.push_back(e.wall);
        ff.push_back(f.wall);
        encCpu.push_back(e.cpu);
        ffCpu.push_back(f.cpu);
        std::printf("run %d: encoder %.2f s (cpu %.2f s), ffmpeg %.2f s (cpu %.2f s)\n", i + 1,
                    e.wall, e.cpu, f.wall, f.cpu);
    }
    const double me = median(enc);
    const double mf = median(ff);
    const double mec = median(encCpu);
    const double mfc = median(ffCpu);
    std::printf("\nencoder: %s\nffmpeg:  %s\n\n", shown(viaEncoder).c_str(), shown(direct).c_str());
    std::printf(
        "median of %d runs: encoder %.2f s, ffmpeg %.2f s, encoder/ffmpeg %.3f (%+.1f %%)\n", runs,
        me, mf, me / mf, (me / mf - 1.0) * 100.0);
    std::printf("median cpu time: encoder %.2f s, ffmpeg %.2f s, encoder/ffmpeg %.3f (%+.1f %%)\n",
                mec, mfc, mec / mfc, (mec / mfc - 1.0) * 100.0);
    // On a shared machine other load only ever adds time, so the fastest run of each is the
    // steadiest estimate of what the two cost.
    const double be = *std::min_element(enc.begin(), enc.end());
    // `runs` is at least 1, so both vectors hold a value and min_element points at a real element.
    const double bf = *std::min_element(ff.begin(), ff.end());
    std::printf("best of %d runs: encoder %.2f s, ffmpeg %.2f s, encoder/ffmpeg %.3f (%+.1f %%)\n",
                runs, be, bf, be / bf, (be / bf - 1.0) * 100.0);
    return 0;
}
