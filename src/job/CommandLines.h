#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The encoder's command lines, as one string each (the encoder splits them as a Windows
// program would). They hold no program name and begin with a blank.

// The temporary file of row `index`: temp folder + index + ".avi" (0.avi, 1.avi, ..., 10.avi).
QString temporaryFile(const QString& tempFolder, int index);

// Converts one input into a temporary AVI: 30 frames per second, MP3 audio, lavc video, and
// the video filters `videoFilters` after "-vf": "scale=" and the frame size, or the chain that
// keeps the picture's proportions (conversionVideoFilter() in profiles/EncoderOptions.h).
QString conversionCommandLine(const QString& inputFile, const QString& outputFile,
                              const QString& videoFilters);

// The join's inputs: a blank and the quoted temporary file of each of `rows` rows, in order.
QString joinInputList(const QString& tempFolder, int rows);

// The join: inputs, " -o ", the quoted output, a blank and the join options (which begin with
// a blank themselves, so two blanks stand before them).
QString joinCommandLine(const QString& inputList, const QString& outputFile,
                        const QString& joinOptions);

// The check before the first conversion: the join's command line as the join stage builds it
// (inputs, " -o ", the quoted output, a blank, the join options), but with the quoted original
// input files in place of the temporary files, then " -checkjoin " and `videoFilters`, exactly
// as the conversions pass them after "-vf". The encoder answers 0 when every conversion and the
// join can be done, else 1 and the reason; it writes nothing.
QString checkJoinCommandLine(const QStringList& inputFiles, const QString& outputFile,
                             const QString& joinOptions, const QString& videoFilters);

// The join options of a profile that joins without re-encoding (see isCopyProfile()):
// " -ovc copy -oac copy". They go wherever join options go: into checkJoinCommandLine() for
// the check before the job, and into copyJoinCommandLine() for the join.
QString copyJoinOptions();

// The join without re-encoding, run over the ORIGINAL inputs (no conversion stage): a blank
// and each quoted input file in order, " -o ", the quoted output, a blank and `options`
// (copyJoinOptions()). The encoder copies the streams, adds a chapter per input named after
// its file, and checks the file it wrote before it reports success, as for every join.
QString copyJoinCommandLine(const QStringList& inputFiles, const QString& outputFile,
                            const QString& options);

// The option that names the chapters of a re-encoding join, whose inputs are the temporary
// files 0.avi, 1.avi, ...: " -chapters " and one quoted argument holding each input's file
// name without extension, each after a "/" ("/Beach/Dinner"). A file name holds no "/", so
// the titles come back as they were, and the argument never starts with "-". Empty for no
// input. Append it to the join options of the join stage (not to those of the check).
QString chaptersOption(const QStringList& inputFiles);

// The output name the rename policy numbers: its folder, its name without extension, "_", the
// number in decimal and the profile's extension (all.mp4, 2 -> all_2.mp4).
QString numberedOutputFile(const QString& outputFile, const QString& outputExt, int number);

// The output that the rename policy writes instead of an existing one: the first of the
// numbered names (_1, _2, ...) at which nothing stands, so that an earlier output is never
// replaced. `taken` tells whether a name is in use; the plain form asks the file system
// (anything at the name counts: a file, a folder, a link, a dangling one too).
QString renamedOutputFile(const QString& outputFile, const QString& outputExt,
                          const std::function<bool(const QString&)>& taken);
QString renamedOutputFile(const QString& outputFile, const QString& outputExt);

// Why an output file name cannot be used, in the user's words; empty when it can. A name
// holding a line break or another control character is refused: the preferences file cannot
// keep it, messages cannot show it, and it is never what the user meant. The name is shown
// with each such character as its visible symbol (a line break as U+240A).
QString outputNameProblem(const QString& outputFile);
