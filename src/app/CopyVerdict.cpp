/*
 * Checks in the background whether the task list's inputs can be joined without re-encoding, and
 * shows the encoder's answer in a line on the main window's bottom panel. attachCopyVerdictLine
 * sends row changes and profile changes to a 250 ms single-shot timer. When the timer fires with a
 * copy profile, request() runs the encoder with the check arguments on every input, and
 * verdictText() turns the exit code and last output line into a sentence. At most one check
 * process exists at a time, because drop() kills the previous one before a new one starts or the
 * object is destroyed.
 */
#include "app/CopyVerdict.h"

#include "app/Main.h"
#include "profiles/Profile.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

CopyVerdict::CopyVerdict(const QString& encoderPath, QObject* parent)
    : QObject(parent), m_encoderPath(encoderPath)
{
}

CopyVerdict::~CopyVerdict()
{
    drop();
}

QStringList CopyVerdict::checkArguments(const QStringList& inputs, const QString& outputFile)
{
    // Inputs come first, in list order, followed by the output name and the copy options for both
    // streams.
    QStringList args = inputs;
    args << QStringLiteral("-o") << outputFile << QStringLiteral("-ovc") << QStringLiteral("copy")
         << QStringLiteral("-oac") << QStringLiteral("copy") << QStringLiteral("-checkjoin")
         << QStringLiteral("scale=");
    return args;
}

// On success the verdict is the last non-empty stdout line. On failure it is the last stderr line
// with the prefix before the first ": " removed; "asapi: streams differ." becomes "Cannot join
// without re-encoding: streams differ.".
QString CopyVerdict::verdictText(int exitCode, const QString& out, const QString& err)
{
    const auto lastLine = [](const QString& text) {
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    };
    if (exitCode == 0) {
        const QString line = lastLine(out);
        return line.isEmpty() ? QStringLiteral("The videos can be joined without re-encoding.")
                              : line;
    }
    QString reason = lastLine(err);
    // The encoder's messages begin with its name.
    if (const qsizetype colon = reason.indexOf(QStringLiteral(": "));
        colon > 0 && !reason.startsWith('"'))
        reason.remove(0, colon + 2);
    // Trailing full stops are stripped so that the template's own full stop is not doubled.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.isEmpty())
        reason = QStringLiteral("the encoder gave no reason");
    return QStringLiteral("Cannot join without re-encoding: %1.").arg(reason);
}

void CopyVerdict::drop()
{
    if (!m_process)
        return;
    // Disconnecting first keeps a killed or late-finishing stale check from emitting a verdict.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    m_process.reset();
}

void CopyVerdict::clear()
{
    drop();
    // An empty text hides the line and restores the panel's height.
    emit verdictChanged(QString());
}

void CopyVerdict::request(const QStringList& inputs, const QString& outputExt)
{
    // Any running check is dropped, so only the newest set of rows can produce an answer.
    drop();
    if (inputs.size() < 2) {
        emit verdictChanged(
            QStringLiteral("Add at least 2 videos; they are then checked for a join without "
                           "re-encoding."));
        return;
    }
    // The check writes nothing; the output's name only tells it the container. The name lies
    // in a folder of this line's own: a shared name in the temporary folder could be taken by
    // another user's file, which the check would then refuse to overwrite.
    if (!m_folder) {
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/plaitwell-check-XXXXXX"));
        if (!m_folder->isValid()) {
            const QString reason = m_folder->errorString();
            m_folder.reset();
            emit verdictChanged(
                QStringLiteral("The videos cannot be checked: no folder can be made in \"%1\" "
                               "(%2).")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), reason));
            return;
        }
    }
    // An outputExt of ".mkv" gives "check.mkv" in that folder.
    const QString output = m_folder->filePath(QStringLiteral("check") + outputExt);
    m_process = std::make_unique<QProcess>();
    QProcess* process = m_process.get();
    // The lambda holds the raw pointer; drop() disconnects it before the process is destroyed.
    connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        const QString text =
            verdictText(exitCode, QString::fromUtf8(process->readAllStandardOutput()),
                        QString::fromUtf8(process->readAllStandardError()));
        emit verdictChanged(text);
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start produces text here; other errors produce no text from this
        // handler.
        if (error == QProcess::FailedToStart)
            emit verdictChanged(
                QStringLiteral("The encoder cannot be started to check the videos."));
    });
    // This text is emitted before start(), so any verdict the process signals afterwards replaces
    // it.
    emit verdictChanged(QStringLiteral("Checking whether the videos can be joined without "
                                       "re-encoding..."));
    process->start(m_encoderPath, checkArguments(inputs, output));
}

void attachCopyVerdictLine(TMainForm& form)
{
    auto* verdict = new CopyVerdict(form.FEncoderPath, &form);
    verdict->setObjectName(QStringLiteral("copyVerdict"));
    QWidget* panel = form.panBottomCenter;
    QWidget* bottom = panel->parentWidget();
    auto* line = new QLabel(panel);
    line->setObjectName(QStringLiteral("labCopyVerdict"));
    line->setGeometry(100, 72, 500, 18);
    line->hide();
    // The panel grows by the line while it is shown.
    const int height = panel->height();
    QObject::connect(verdict, &CopyVerdict::verdictChanged, line, [=](const QString& text) {
        line->setText(text);
        line->setToolTip(text);
        line->setVisible(!text.isEmpty());
        const int wanted = text.isEmpty() ? height : height + 20;
        panel->setFixedHeight(wanted);
        if (bottom)
            bottom->setFixedHeight(wanted);
    });

    // Row changes come in bursts (a folder adds many): one check after they settle.
    auto* settle = new QTimer(verdict);
    settle->setSingleShot(true);
    settle->setInterval(250);
    QObject::connect(settle, &QTimer::timeout, verdict, [&form, verdict] {
        const QString profile = form.profilePath();
        // A non-copy profile clears the verdict, which hides the line.
        if (!isCopyProfile(profile)) {
            verdict->clear();
            return;
        }
        QStringList inputs;
        ltvItemData row;
        for (int i = 0; i < form.rowCount(); ++i) {
            form.GetTaskRow(i, rfInputFile, row);
            inputs << row.InputFile;
        }
        // The encoder path is read again for each check, so a changed path on the form is used.
        verdict->setEncoderPath(form.FEncoderPath);
        verdict->request(inputs, QLatin1Char('.') + readProfile(profile).type);
    });
    // Each signal restarts the timer, so changes less than 250 ms apart lead to a single check.
    const auto again = [settle] { settle->start(); };
    QAbstractItemModel* model = form.ltvTask->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, settle, again);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, settle, again);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, settle, again);
    QObject::connect(model, &QAbstractItemModel::modelReset, settle, again);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, settle, again);
    QObject::connect(form.cmbProfile, &QComboBox::currentTextChanged, settle, again);
}
