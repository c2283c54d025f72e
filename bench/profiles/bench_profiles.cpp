// Loading a large profile. Writes a profile of about 1 MB whose every list says
// Items=99999999 and holds long captions, values and descriptions, then times, as the median
// of several rounds:
//   - readProfile(): reading the file into the eleven lists;
//   - TopSettingForm::LoadProfile(): the whole load into the Output Settings dialog, as
//     choosing the profile in the main window does (offscreen unless a display is asked for);
//   - joinOptions(): the encoder values looked up when a job starts.
//
//   bench_profiles [megabytes]          (default 1)
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "profiles/EncoderOptions.h"
#include "profiles/OutputSettings.h"
#include "profiles/Profile.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The profile: every option section with Items=99999999 and as many numbered captions and
// values as make up the size, each of some 60 characters, and a description.
QByteArray largeProfile(qint64 bytes)
{
    const QByteArray filler(48, 'x');
    QByteArray text = "[Main]\nType=mp4\n";
    const qint64 perSection = bytes / kProfileSectionCount;
    for (ProfileSection section : allProfileSections()) {
        text += "\n[" + sectionName(section).toUtf8() + "]\nItems=99999999\nIndex=1\n";
        text += "Description=" + filler + "\n";
        const qint64 start = text.size();
        for (int n = 0; text.size() - start < perSection; ++n) {
            const QByteArray number = QByteArray::number(n);
            text += "Caption" + number + "=" + number + " " + filler + "\n";
            text += "value" + number + "=" + number + "\n";
        }
    }
    return text;
}

template <class Step> double medianMs(int rounds, Step&& step)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;

    TestProgramDir dir;
    const QByteArray profile = largeProfile(qint64(megabytes * 1024 * 1024));
    dir.writeFile(QStringLiteral("Profiles/Large.bpf"), profile);
    const QString path = dir.file(QStringLiteral("Profiles/Large.bpf"));

    ScriptedPlatform platform;
    Program program(dir.path(), {}, platform);
    program.show();
    TMainForm& w = *program.MainForm;
    TopSettingForm& d = *program.opSettingForm;
    app.processEvents();

    constexpr int kRounds = 9;
    ProfileContents contents;
    const double read = medianMs(kRounds, [&] { contents = readProfile(path); });
    const double load = medianMs(kRounds, [&] { d.LoadProfile(path); });
    QString options;
    const double lookup =
        medianMs(kRounds, [&] { options = joinOptions(d.choices(), w.profilePath()); });

    std::printf("profile: %.2f MB, %d lists of %lld choices each (Items=99999999, at most %d "
                "read)\n",
                double(profile.size()) / (1024.0 * 1024.0), kProfileSectionCount,
                qlonglong(contents.lists[0].captions.size()), kMaxProfileItems);
    std::printf("readProfile               %8.1f ms (median of %d)\n", read, kRounds);
    std::printf("TopSettingForm::LoadProfile %6.1f ms (median of %d)\n", load, kRounds);
    std::printf("joinOptions at Start      %8.1f ms (median of %d)\n", lookup, kRounds);
    return d.cmbVcodec->count() == kMaxProfileItems ? 0 : 1;
}
