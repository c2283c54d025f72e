// The main window's profile list and the encoder options built from the chosen profile.
#include "app/Main.h"
#include "app/OutputFile.h"

#include "common/Paths.h"
#include "profiles/EncoderOptions.h"
#include "profiles/OutputSettings.h"
#include "profiles/Profile.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString kProfilesFolder = QStringLiteral("Profiles/");
const QString kProfileExt = QStringLiteral(".bpf");

} // namespace

QStringList TMainForm::ListFilesWithExt(const QString& folder, const QString& ext) const
{
    return listFilesWithExt(folder, ext);
}

void TMainForm::FillProfileList()
{
    // Each entry shows the profile's name and keeps its file's real name, so that a profile
    // listed from "A.BPF" opens again on a disk that tells upper from lower case.
    for (const QString& fileName : ListFilesWithExt(G.ProgramDir + kProfilesFolder, kProfileExt))
        cmbProfile->addItem(RemoveFileExt(fileName), fileName);
    cmbProfile->setCurrentIndex(-1);
}

QString TMainForm::profilePath() const
{
    const QString folder = G.ProgramDir + kProfilesFolder;
    const int index = cmbProfile->currentIndex();
    if (index >= 0) {
        const QString fileName = cmbProfile->itemData(index).toString();
        if (!fileName.isEmpty())
            return folder + fileName;
    }
    return folder + cmbProfile->currentText() + kProfileExt;
}

void TMainForm::cmbProfileChange()
{
    const QString path = profilePath();
    // A profile deleted since start-up loads nothing: the lists keep what they hold.
    if (!QFileInfo(path).isFile() || !opSettingForm)
        return;
    opSettingForm->LoadProfile(path);
    // The output file takes the new profile's type: joined.mp4 becomes joined.avi, where it
    // would else become joined.mp4.avi at Start.
    edtOutputFile->setText(outputFileForType(edtOutputFile->text(), G.OutputExt));
}

QString TMainForm::GetOutputSize(const QString& profilePath) const
{
    return outputSize(opSettingForm ? opSettingForm->choices() : OutputChoices{}, profilePath);
}

QString TMainForm::GetConversionFilter(const QString& profilePath) const
{
    return conversionVideoFilter(opSettingForm ? opSettingForm->choices() : OutputChoices{},
                                 profilePath);
}

QString TMainForm::BuildJoinOptions(const QString& profilePath) const
{
    return joinOptions(opSettingForm ? opSettingForm->choices() : OutputChoices{}, profilePath);
}
