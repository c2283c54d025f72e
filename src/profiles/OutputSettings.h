#pragma once

#include "app/DialogWindow.h"
#include "profiles/EncoderOptions.h"
#include "profiles/Profile.h"

#include <QString>

class IniSnapshot;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The Output Settings dialog: the loaded profile's choice lists, adjustable for this run.
// Its eleven boxes are the only place the loaded profile is held; the option builders read
// them when a job starts. OK keeps the choices (after its checks), Cancel puts back what the
// boxes held when the dialog was shown. Nothing is ever written to disk.
class TopSettingForm : public DialogWindow
{
    Q_OBJECT

public:
    // The positions of the fit box's two choices.
    static constexpr int kFitKeep = 0;
    static constexpr int kFitStretch = 1;

    explicit TopSettingForm(TMainForm& mainForm);

    // Loads one profile file into the eleven lists and sets ProfileFile and the program's
    // OutputExt. A missing file changes nothing.
    void LoadProfile(const QString& path);

    // The state the encoder options are built from.
    OutputChoices choices() const;

    // The box that shows a section's choices.
    QComboBox* box(ProfileSection section) const;

    QString ProfileFile; // the profile loaded last; descriptions are read from it

    QComboBox* cmbVcodec = nullptr;
    QComboBox* cmbVbitrate = nullptr;
    QComboBox* cmbAspect = nullptr;
    QGroupBox* gpbOutputSize = nullptr;
    QRadioButton* rdbSelectSize = nullptr;
    QComboBox* cmbVideoSize = nullptr;
    QRadioButton* rdbManualSize = nullptr;
    QLineEdit* edtWidth = nullptr;
    QLineEdit* edtHeight = nullptr;
    // How pictures fit the size: keep their proportions (black bars) or stretch to it.
    QComboBox* cmbFit = nullptr;
    QComboBox* cmbAcodec = nullptr;
    QWidget* panLavc = nullptr;
    QComboBox* cmbAbitrate = nullptr;
    QWidget* panMP3 = nullptr;
    QLabel* labVBR = nullptr;
    QComboBox* cmbEncodeTo = nullptr;
    QLabel* labQuality = nullptr;
    QComboBox* cmbQuality = nullptr;
    QLabel* labBitrate = nullptr;
    QComboBox* cmbBitrate = nullptr;
    QComboBox* cmbChannels = nullptr;
    QComboBox* cmbSrate = nullptr;
    QGroupBox* gpbDecription = nullptr;
    QPlainTextEdit* memDescription = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The snapshot taken at each showing, put back by Cancel.
    int SavedVcodec = -1;
    QString SavedVbitrate;
    int SavedAspect = -1;
    bool SavedSelectSize = true;
    int SavedVideoSize = -1;
    bool SavedManualSize = false;
    QString SavedWidth;
    QString SavedHeight;
    int SavedFit = -1;
    int SavedAcodec = -1;
    QString SavedAbitrate;
    int SavedEncodeTo = -1;
    int SavedQuality = -1;
    QString SavedBitrate;
    int SavedChannels = -1;
    QString SavedSrate;

    // Handlers.
    void FormCreate();
    void cmbVcodecEnter(QComboBox* sender);
    void cmbVcodecChange(QComboBox* sender);
    void cmbAcodecChange();
    void cmbEncodeToChange();
    void btnOKClick();
    void btnCancelClick();

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    // Runs a handler inside the error guard.
    template <class Handler> void handle(Handler&& handler);
    // Shows one failed check's message, owned by this dialog.
    void refuse(const QString& caption, const QString& text, QWidget* focus);

    // The profile being loaded, read once for the whole load; null between loads.
    const IniSnapshot* m_loading = nullptr;
};
