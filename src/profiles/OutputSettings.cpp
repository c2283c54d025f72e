#include "profiles/OutputSettings.h"

#include "app/Main.h"
#include "platform/Guard.h"
#include "platform/IniFile.h"
#include "profiles/JoinValues.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const char* const kHintProperty = "hint";

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The labels keep their places, except that one which would run into its box (the system's
// font may be wider than the one the layout was drawn for) moves aside: a label before its
// box ends just left of it, a unit after its box starts just right of it.
void before(QLabel* label, QWidget* box)
{
    label->setBuddy(box);
    if (label->geometry().right() >= box->x() - 2)
        label->move(std::max(2, box->x() - 4 - label->width()), label->y());
}

void after(QLabel* label, QWidget* box)
{
    if (label->x() <= box->geometry().right() + 1)
        label->move(box->geometry().right() + 3, label->y());
}

// A drop-down box for one option section. The section's name is its hint (not shown as a
// tool tip): the description box reads the section's help text by it.
QComboBox* makeBox(QWidget* parent, const char* name, ProfileSection section, bool typable, int x,
                   int y, int width)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setProperty(kHintProperty, sectionName(section));
    box->setEditable(typable);
    if (typable) {
        // Typed text stays as typed: no completion, and nothing is added to the list.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
    }
    box->setGeometry(x, y, width, 21);
    return box;
}

// Sets the text of a box that accepts typed text. The choice whose caption is exactly that
// text becomes the selected one; any other text leaves no choice selected.
void setBoxText(QComboBox* box, const QString& text)
{
    const int match = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    QLineEdit* edit = box->lineEdit();
    const int cursor = edit->cursorPosition();
    {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(match);
        if (match < 0 && edit->text() != text)
            edit->setText(text);
    }
    edit->setCursorPosition(std::min<int>(cursor, text.size()));
}

} // namespace

TopSettingForm::TopSettingForm(TMainForm& mainForm) : DialogWindow(mainForm)
{
    setObjectName(QStringLiteral("opSettingForm"));
    setWindowTitle(QStringLiteral("Output Settings"));
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPixelSize(11); // 8 points on a 96-dpi screen
    setFont(dialogFont);
    setFixedSize(413, 473);

    buildControls();
    connectHandlers();
    handle([&] { FormCreate(); });
}

void TopSettingForm::buildControls()
{
    QLabel* label = makeLabel(this, QStringLiteral("Video Codec: "), 16, 27);
    cmbVcodec = makeBox(this, "cmbVcodec", ProfileSection::VideoCodec, false, 87, 24, 303);
    before(label, cmbVcodec);
    label = makeLabel(this, QStringLiteral("Video Bitrate:"), 20, 60);
    cmbVbitrate = makeBox(this, "cmbVbitrate", ProfileSection::VideoBitrate, true, 87, 56, 96);
    before(label, cmbVbitrate);
    after(makeLabel(this, QStringLiteral("kbit"), 185, 60), cmbVbitrate);
    label = makeLabel(this, QStringLiteral("Aspect:"), 225, 60);
    cmbAspect = makeBox(this, "cmbAspect", ProfileSection::Aspect, false, 268, 56, 120);
    before(label, cmbAspect);

    gpbOutputSize = new QGroupBox(QStringLiteral("Output Size"), this);
    gpbOutputSize->setObjectName(QStringLiteral("gpbOutputSize"));
    gpbOutputSize->setGeometry(12, 94, 381, 105);
    // Three rows in the group: the size from the list, the manual size, and the fit.
    rdbSelectSize = new QRadioButton(gpbOutputSize);
    rdbSelectSize->setObjectName(QStringLiteral("rdbSelectSize"));
    rdbSelectSize->setGeometry(16, 23, 25, 17);
    rdbSelectSize->setChecked(true);
    cmbVideoSize =
        makeBox(gpbOutputSize, "cmbVideoSize", ProfileSection::VideoSize, false, 48, 20, 297);
    rdbManualSize = new QRadioButton(QStringLiteral("Manual"), gpbOutputSize);
    rdbManualSize->setObjectName(QStringLiteral("rdbManualSize"));
    rdbManualSize->setGeometry(16, 51, 57, 17);
    label = makeLabel(gpbOutputSize, QStringLiteral("Width:"), 88, 53);
    edtWidth = new QLineEdit(gpbOutputSize);
    edtWidth->setObjectName(QStringLiteral("edtWidth"));
    edtWidth->setGeometry(128, 50, 70, 21);
    before(label, edtWidth);
    rdbManualSize->resize(
        std::min(std::max(57, rdbManualSize->sizeHint().width()), label->x() - 18), 17);
    label = makeLabel(gpbOutputSize, QStringLiteral("Height:"), 237, 53);
    edtHeight = new QLineEdit(gpbOutputSize);
    edtHeight->setObjectName(QStringLiteral("edtHeight"));
    edtHeight->setGeometry(275, 50, 70, 21);
    before(label, edtHeight);
    label = makeLabel(gpbOutputSize, QStringLiteral("Fit:"), 88, 80);
    cmbFit = new QComboBox(gpbOutputSize);
    cmbFit->setObjectName(QStringLiteral("cmbFit"));
    cmbFit->addItems(
        {QStringLiteral("Keep proportions (black bars)"), QStringLiteral("Stretch to the size")});
    cmbFit->setCurrentIndex(kFitStretch);
    cmbFit->setGeometry(128, 77, 217, 21);
    before(label, cmbFit);

    label = makeLabel(this, QStringLiteral("Audio Codec:"), 19, 220);
    cmbAcodec = makeBox(this, "cmbAcodec", ProfileSection::AudioCodec, false, 87, 216, 306);
    before(label, cmbAcodec);

    panLavc = new QWidget(this);
    panLavc->setObjectName(QStringLiteral("panLavc"));
    panLavc->setGeometry(6, 251, 200, 39);
    label = makeLabel(panLavc, QStringLiteral("Audio Bitrate:"), 12, 15);
    cmbAbitrate = makeBox(panLavc, "cmbAbitrate", ProfileSection::AudioBitrate, true, 79, 12, 112);
    before(label, cmbAbitrate);
    after(makeLabel(panLavc, QStringLiteral("Kbps"), 192, 15), cmbAbitrate);

    panMP3 = new QWidget(this);
    panMP3->setObjectName(QStringLiteral("panMP3"));
    panMP3->setGeometry(208, 251, 201, 46);
    labVBR = makeLabel(panMP3, QStringLiteral("Encode To:"), 16, 15, "labVBR");
    cmbEncodeTo = makeBox(panMP3, "cmbEncodeTo", ProfileSection::Mp3Encode, false, 79, 12, 113);
    before(labVBR, cmbEncodeTo);
    labQuality = makeLabel(panMP3, QStringLiteral("Quality:"), 207, 15, "labQuality");
    cmbQuality = makeBox(panMP3, "cmbQuality", ProfileSection::VbrQuality, false, 248, 12, 113);
    before(labQuality, cmbQuality);
    labBitrate = makeLabel(panMP3, QStringLiteral("Bitrate:"), 210, 42, "labBitrate");
    labBitrate->hide();
    cmbBitrate = makeBox(panMP3, "cmbBitrate", ProfileSection::AbrCbrBitrate, true, 248, 38, 113);
    before(labBitrate, cmbBitrate);
    cmbBitrate->hide();

    label = makeLabel(this, QStringLiteral("Channels:"), 33, 307);
    cmbChannels = makeBox(this, "cmbChannels", ProfileSection::Channels, false, 84, 304, 130);
    before(label, cmbChannels);
    label = makeLabel(this, QStringLiteral("Sample Rate:"), 227, 306);
    cmbSrate = makeBox(this, "cmbSrate", ProfileSection::SampleRate, true, 294, 303, 81);
    before(label, cmbSrate);
    after(makeLabel(this, QStringLiteral("HZ"), 378, 307), cmbSrate);

    gpbDecription = new QGroupBox(QStringLiteral("Decription"), this);
    gpbDecription->setObjectName(QStringLiteral("gpbDecription"));
    gpbDecription->setGeometry(16, 336, 377, 90);
    memDescription = new QPlainTextEdit(gpbDecription);
    memDescription->setObjectName(QStringLiteral("memDescription"));
    memDescription->setGeometry(7, 17, 362, 67);
    memDescription->setReadOnly(true);
    memDescription->setFrameShape(QFrame::NoFrame);
    QPalette palette = memDescription->palette();
    palette.setColor(QPalette::Base, gpbDecription->palette().color(QPalette::Window));
    memDescription->setPalette(palette);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(208, 437, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(304, 437, 75, 25);

    QWidget* tabOrder[] = {cmbVcodec,     cmbVbitrate,    cmbAspect,  rdbSelectSize, cmbVideoSize,
                           rdbManualSize, edtWidth,       edtHeight,  cmbFit,        cmbAcodec,
                           cmbAbitrate,   cmbEncodeTo,    cmbQuality, cmbBitrate,    cmbChannels,
                           cmbSrate,      memDescription, btnOK,      btnCancel};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

QComboBox* TopSettingForm::box(ProfileSection section) const
{
    switch (section) {
    case ProfileSection::VideoCodec:
        return cmbVcodec;
    case ProfileSection::VideoSize:
        return cmbVideoSize;
    case ProfileSection::VideoBitrate:
        return cmbVbitrate;
    case ProfileSection::Aspect:
        return cmbAspect;
    case ProfileSection::AudioCodec:
        return cmbAcodec;
    case ProfileSection::Mp3Encode:
        return cmbEncodeTo;
    case ProfileSection::VbrQuality:
        return cmbQuality;
    case ProfileSection::AbrCbrBitrate:
        return cmbBitrate;
    case ProfileSection::AudioBitrate:
        return cmbAbitrate;
    case ProfileSection::SampleRate:
        return cmbSrate;
    case ProfileSection::Channels:
        return cmbChannels;
    }
    return nullptr;
}

template <class Handler> void TopSettingForm::handle(Handler&& handler)
{
    guarded(MainForm.platform(), this, std::forward<Handler>(handler));
}

void TopSettingForm::connectHandlers()
{
    for (ProfileSection section : allProfileSections()) {
        QComboBox* combo = box(section);
        combo->installEventFilter(this);
        if (combo == cmbAcodec) {
            connect(combo, &QComboBox::activated, this,
                    [this] { handle([&] { cmbAcodecChange(); }); });
        } else if (combo == cmbEncodeTo) {
            connect(combo, &QComboBox::activated, this,
                    [this] { handle([&] { cmbEncodeToChange(); }); });
        } else {
            connect(combo, &QComboBox::activated, this,
                    [this, combo] { handle([&] { cmbVcodecChange(combo); }); });
        }
        if (combo->isEditable()) {
            // Every edit of the typed text is a change of the box.
            connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                    [this, combo](const QString& text) {
                        handle([&] {
                            setBoxText(combo, text);
                            cmbVcodecChange(combo);
                        });
                    });
        }
    }
    connect(btnOK, &QPushButton::clicked, this, [this] { handle([&] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { handle([&] { btnCancelClick(); }); });
}

bool TopSettingForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* combo = qobject_cast<QComboBox*>(watched);
            combo && combo->property(kHintProperty).isValid())
            handle([&] { cmbVcodecEnter(combo); });
    }
    return DialogWindow::eventFilter(watched, event);
}

void TopSettingForm::FormCreate()
{
    // The two audio panels lie on one another, and within the MP3 panel the bitrate pair lies
    // where the quality pair is: only one of each is ever visible.
    panLavc->resize(377, panLavc->height());
    panMP3->setGeometry(panLavc->x(), panMP3->y(), 377, panMP3->height());
    labBitrate->move(labBitrate->x(), labQuality->y());
    cmbBitrate->move(cmbBitrate->x(), cmbQuality->y());
}

void TopSettingForm::FormShow()
{
    SavedVcodec = cmbVcodec->currentIndex();
    SavedVbitrate = cmbVbitrate->currentText();
    SavedAspect = cmbAspect->currentIndex();
    SavedSelectSize = rdbSelectSize->isChecked();
    SavedVideoSize = cmbVideoSize->currentIndex();
    SavedManualSize = rdbManualSize->isChecked();
    SavedWidth = edtWidth->text();
    SavedHeight = edtHeight->text();
    SavedFit = cmbFit->currentIndex();
    SavedAcodec = cmbAcodec->currentIndex();
    SavedAbitrate = cmbAbitrate->currentText();
    SavedEncodeTo = cmbEncodeTo->currentIndex();
    SavedQuality = cmbQuality->currentIndex();
    SavedBitrate = cmbBitrate->currentText();
    SavedChannels = cmbChannels->currentIndex();
    SavedSrate = cmbSrate->currentText();
}

void TopSettingForm::cmbVcodecEnter(QComboBox* sender)
{
    cmbVcodecChange(sender);
}

void TopSettingForm::cmbVcodecChange(QComboBox* sender)
{
    // The help text of the list last entered or changed, read anew from the profile file (while
    // a profile loads, the read made for the load serves), and the caption now chosen or typed.
    const QString section = sender->property(kHintProperty).toString();
    const QString description =
        m_loading
            ? m_loading->readString(section, QStringLiteral("Description"), QString())
            : IniFile(ProfileFile).readString(section, QStringLiteral("Description"), QString());
    memDescription->clear();
    memDescription->setPlainText(description + QLatin1Char('\n') +
                                 QStringLiteral("Current Value: ") + sender->currentText());
}

namespace {

void showAudioPanel(TopSettingForm& form)
{
    const bool mp3 = form.cmbAcodec->currentText() == QLatin1String("MP3");
    form.panMP3->setVisible(mp3);
    form.panLavc->setVisible(!mp3);
}

void showMp3Pair(TopSettingForm& form)
{
    // The variable bitrate mode is the first choice; every other position (none included)
    // is a bitrate mode.
    const bool quality = form.cmbEncodeTo->currentIndex() == 0;
    form.labQuality->setVisible(quality);
    form.cmbQuality->setVisible(quality);
    form.labBitrate->setVisible(!quality);
    form.cmbBitrate->setVisible(!quality);
}

} // namespace

void TopSettingForm::cmbAcodecChange()
{
    showAudioPanel(*this);
    cmbVcodecChange(cmbAcodec);
}

void TopSettingForm::cmbEncodeToChange()
{
    showMp3Pair(*this);
    // While another audio codec than MP3 is chosen the mode box is hidden: the description
    // keeps telling about the audio codec rather than about a setting the user cannot see.
    if (!panMP3->isHidden())
        cmbVcodecChange(cmbEncodeTo);
}

void TopSettingForm::refuse(const QString& caption, const QString& text, QWidget* focus)
{
    MainForm.platform().messageBox(this, text, caption, MsgIcon::Information, MsgButtons::Ok);
    focus->setFocus(Qt::OtherFocusReason);
}

void TopSettingForm::btnOKClick()
{
    if (isCopyProfile(ProfileFile)) {
        // Nothing here applies to a join without re-encoding: nothing to check.
        close();
        return;
    }
    // Each number must be a positive whole number (blanks around it do not count); a refusal
    // names the field as the dialog labels it, with its unit.
    const auto refused = [this](DialogNumber field, const QString& text, const QString& caption,
                                QWidget* focus) {
        const QString problem = dialogNumberProblem(field, text);
        if (problem.isEmpty())
            return false;
        refuse(caption, problem, focus);
        return true;
    };
    if (refused(DialogNumber::VideoBitrate, cmbVbitrate->currentText(),
                QStringLiteral("Invalid Video Bitrate"), cmbVbitrate))
        return;
    if (rdbManualSize->isChecked()) {
        if (refused(DialogNumber::Width, edtWidth->text(), QStringLiteral("Invalid Width"),
                    edtWidth))
            return;
        if (refused(DialogNumber::Height, edtHeight->text(), QStringLiteral("Invalid Height"),
                    edtHeight))
            return;
    }
    if (refused(DialogNumber::SampleRate, cmbSrate->currentText(),
                QStringLiteral("Invalid Sample Rate"), cmbSrate))
        return;
    // The audio bitrate box lies on the hidden panel while MP3 is chosen; the audio codec box
    // takes the focus then.
    if (refused(DialogNumber::AudioBitrate, cmbAbitrate->currentText(),
                QStringLiteral("Invalid Audio Bitrate"),
                panLavc->isHidden() ? static_cast<QWidget*>(cmbAcodec) : cmbAbitrate))
        return;
    int abitrate = 0;
    isWholeNumber(trimmedValue(cmbAbitrate->currentText()), &abitrate);
    if (cmbAcodec->currentText() == QLatin1String("MP2") && abitrate > kMp2MaxBitrate) {
        setBoxText(cmbAbitrate, QString::number(kMp2MaxBitrate));
        refuse(QStringLiteral("Invalid Audio Bitrate"),
               QStringLiteral("The maximum value of audio bitrate for MP2 codec is 128"),
               cmbAbitrate);
        return;
    }
    // An MP3 bitrate typed instead of picked is used as typed: it must be a number, and at a
    // constant bitrate one that LAME offers (LAME would silently take another). The nearest
    // offered one is put into the box for the user to see and confirm.
    const QString mode = trimmedValue(
        lookupValue(ProfileFile, ProfileSection::Mp3Encode, cmbEncodeTo->currentIndex()));
    if (cmbAcodec->currentText() == QLatin1String("MP3") && mode != QLatin1String("vbr") &&
        cmbBitrate->currentIndex() < 0 && !trimmedValue(cmbBitrate->currentText()).isEmpty()) {
        if (refused(DialogNumber::Mp3Bitrate, cmbBitrate->currentText(),
                    QStringLiteral("Invalid MP3 Bitrate"), cmbBitrate))
            return;
        int kbps = 0;
        isWholeNumber(trimmedValue(cmbBitrate->currentText()), &kbps);
        int rate = 0;
        isWholeNumber(trimmedValue(cmbSrate->currentText()), &rate);
        if (mode == QLatin1String("cbr") && !lameBitrates(rate).contains(kbps)) {
            const int nearest = nearestLameBitrate(kbps, rate);
            setBoxText(cmbBitrate, QString::number(nearest));
            cmbVcodecChange(cmbBitrate);
            refuse(QStringLiteral("Invalid MP3 Bitrate"), lameBitrateNotice(kbps, nearest, true),
                   cmbBitrate);
            return;
        }
    }
    close();
}

void TopSettingForm::btnCancelClick()
{
    close();
    cmbVcodec->setCurrentIndex(SavedVcodec);
    setBoxText(cmbVbitrate, SavedVbitrate);
    cmbAspect->setCurrentIndex(SavedAspect);
    rdbSelectSize->setChecked(SavedSelectSize);
    cmbVideoSize->setCurrentIndex(SavedVideoSize);
    rdbManualSize->setChecked(SavedManualSize);
    edtWidth->setText(SavedWidth);
    edtHeight->setText(SavedHeight);
    cmbFit->setCurrentIndex(SavedFit);
    cmbAcodec->setCurrentIndex(SavedAcodec);
    setBoxText(cmbAbitrate, SavedAbitrate);
    cmbEncodeTo->setCurrentIndex(SavedEncodeTo);
    cmbQuality->setCurrentIndex(SavedQuality);
    setBoxText(cmbBitrate, SavedBitrate);
    cmbChannels->setCurrentIndex(SavedChannels);
    setBoxText(cmbSrate, SavedSrate);
    // The panels follow the audio codec and MP3 mode put back.
    showAudioPanel(*this);
    showMp3Pair(*this);
}

void TopSettingForm::LoadProfile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    ProfileFile = path;
    // One read of the file serves the lists and the descriptions shown while loading.
    const IniSnapshot profile(path);
    m_loading = &profile;
    const auto done = qScopeGuard([this] { m_loading = nullptr; });
    const ProfileContents contents = readProfile(profile);
    MainForm.globals().OutputExt = QLatin1Char('.') + contents.type;
    for (ProfileSection section : allProfileSections()) {
        QComboBox* combo = box(section);
        const ProfileList& list = contents.list(section);
        {
            const QSignalBlocker blocker(combo);
            combo->clear();
            combo->addItems(list.captions);
            combo->setCurrentIndex(list.index);
        }
        if (section == ProfileSection::VideoSize) {
            // Each size shows its shape beside it, and the profile says how pictures fit.
            for (int n = 0; n < combo->count(); ++n)
                combo->setItemText(
                    n, sizeCaptionWithShape(combo->itemText(n), contents.sizeValues.value(n)));
            cmbFit->setCurrentIndex(contents.fit == PictureFit::KeepProportions ? kFitKeep
                                                                                : kFitStretch);
        }
        if (section == ProfileSection::AudioCodec)
            cmbAcodecChange();
        else if (section == ProfileSection::Mp3Encode)
            cmbEncodeToChange();
    }
    // A profile that joins without re-encoding takes none of the settings: they are shown
    // disabled, and the description says why.
    const bool copy = isCopyProfile(profile);
    for (QWidget* choice :
         std::initializer_list<QWidget*>{cmbVcodec, cmbVbitrate, cmbAspect, gpbOutputSize,
                                         cmbAcodec, panLavc, panMP3, cmbChannels, cmbSrate})
        choice->setEnabled(!copy);
    if (copy)
        memDescription->setPlainText(copyProfileDescription());
}

OutputChoices TopSettingForm::choices() const
{
    OutputChoices c;
    c.selectSize = rdbSelectSize->isChecked();
    c.videoSize = cmbVideoSize->currentIndex();
    c.width = edtWidth->text();
    c.height = edtHeight->text();
    c.vcodec = cmbVcodec->currentIndex();
    c.vbitrate = cmbVbitrate->currentText();
    c.aspect = cmbAspect->currentIndex();
    c.acodec = cmbAcodec->currentIndex();
    c.acodecText = cmbAcodec->currentText();
    c.abitrate = cmbAbitrate->currentText();
    c.channels = cmbChannels->currentIndex();
    c.encodeTo = cmbEncodeTo->currentIndex();
    c.quality = cmbQuality->currentIndex();
    c.bitrate = cmbBitrate->currentIndex();
    c.bitrateText = cmbBitrate->currentText();
    c.srate = cmbSrate->currentText();
    c.fit = cmbFit->currentIndex() == kFitKeep ? PictureFit::KeepProportions : PictureFit::Stretch;
    return c;
}
