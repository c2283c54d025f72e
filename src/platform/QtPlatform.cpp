#include "platform/QtPlatform.h"

#include "desktop/BusAddress.h"
#include "desktop/SystemPowerOff.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

QStringList qtFilterList(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        // Qt reads the patterns from the last parenthesised group, so replace whatever the
        // text shows there with the real patterns, blank-separated.
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open > 0 && text.endsWith(QLatin1Char(')')))
            text = text.left(open).trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        entries << QStringLiteral("%1 (%2)").arg(text, patterns.join(QLatin1Char(' ')));
    }
    return entries;
}

static MsgAnswer showBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons, MsgAnswer defaultButton,
                         const QString& details = QString())
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    if (!details.isEmpty()) {
        // The box's "Show Details..." button opens a read-only text the user can select and
        // copy; the notice itself can be selected too.
        box.setDetailedText(details);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (auto* shown = box.findChild<QTextEdit*>())
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    }
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultButton == MsgAnswer::No ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgAnswer::Ok;
}

MsgAnswer QtPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                 MsgIcon icon, MsgButtons buttons)
{
    return showBox(owner, text, caption, icon, buttons, MsgAnswer::Yes);
}

MsgAnswer QtPlatform::messageBoxWithDetails(QWidget* owner, const QString& text,
                                            const QString& caption, MsgIcon icon,
                                            const QString& details)
{
    return showBox(owner, text, caption, icon, MsgButtons::Ok, MsgAnswer::Ok, details);
}

MsgAnswer QtPlatform::question(QWidget* owner, const QString& text, const QString& caption,
                               MsgAnswer defaultButton)
{
    return showBox(owner, text, caption, MsgIcon::Question, MsgButtons::YesNo, defaultButton);
}

static void applyFilter(QFileDialog& dialog, const FileDialogSpec& wanted)
{
    const QStringList filters = qtFilterList(wanted.filter);
    dialog.setNameFilters(filters);
    if (wanted.filterIndex >= 1 && wanted.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[wanted.filterIndex - 1]);
    if (!wanted.defaultExt.isEmpty())
        dialog.setDefaultSuffix(wanted.defaultExt);
    if (!wanted.title.isEmpty())
        dialog.setWindowTitle(wanted.title);
    if (!wanted.directory.isEmpty() && QFileInfo(wanted.directory).isDir())
        dialog.setDirectory(wanted.directory);
    if (!wanted.fileName.isEmpty())
        dialog.selectFile(wanted.fileName);
}

QStringList QtPlatform::openFileNames(QWidget* owner, const FileDialogSpec& wanted)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    applyFilter(dialog, wanted);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtPlatform::saveFileName(QWidget* owner, const FileDialogSpec& wanted)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The program asks about an existing output file itself, when the job starts.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    applyFilter(dialog, wanted);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtPlatform::browseForFolder(QWidget* owner, const QString& title,
                                    const QString& startFolder)
{
    const QString start = QFileInfo(startFolder).isDir() ? startFolder : QString();
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

namespace {

// Shows the busy cursor for as long as it lives.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

QtPlatform::~QtPlatform()
{
    for (const QPointer<QProcess>& opener : std::as_const(m_openers)) {
        if (!opener)
            continue;
        opener->disconnect();
        opener->kill();
        opener->waitForFinished(1000);
        delete opener.data();
    }
}

bool QtPlatform::shellOpen(const QString& target)
{
    const QUrl url = shellUrl(target);
    if (!url.isValid())
        return false;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;

    // QDesktopServices::openUrl hands the URL to xdg-open and reports success before xdg-open
    // has found a program, so we run xdg-open ourselves and read its status. It exits 0 once a
    // program took the URL, non-zero when none could. Without a desktop environment it runs
    // the program it found in the foreground instead: a run that is still going after a few
    // seconds has started a program, and is left to run on its own.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());

    bool failedToStart = false;
    QEventLoop loop;
    QObject::connect(opener, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(opener, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QTimer::singleShot(shellWaitMs, &loop, &QEventLoop::quit);
    {
        BusyCursor busy;
        opener->start();
        // The window keeps painting while we wait; clicks and keys wait until we are done.
        if (!failedToStart && opener->state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (failedToStart) {
        delete opener;
        return false;
    }
    if (opener->state() != QProcess::NotRunning) {
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        m_openers.removeAll(nullptr);
        m_openers.append(opener);
        return true;
    }
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    delete opener;
    return opened;
}

bool QtPlatform::powerOff()
{
    // The login manager may be slow to answer, or a stopped system bus may never answer: the
    // request runs in the background with its time-out while the windows go on drawing.
    const PowerOffAnswer answer = requestPowerOff(systemBusAddress(), powerOffTimeoutMs);
    m_powerOffFailure = answer.why;
    return answer.accepted;
}

QString QtPlatform::powerOffFailure() const
{
    return m_powerOffFailure;
}
