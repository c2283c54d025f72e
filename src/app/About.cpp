/*
 * Builds the About dialog: a fixed-size column holding an enlarged product name, a version line, a
 * wrapped one-line description and a centred OK button that closes the window. The name and
 * version labels are left empty here and filled from the main form's globals in FormShow.
 */
#include "app/About.h"

#include "app/Main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutForm::TAboutForm(TMainForm& mainForm) : DialogWindow(mainForm)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(8);

    labProduct = new QLabel(this);
    labProduct->setObjectName(QStringLiteral("labProduct"));
    QFont big = labProduct->font();
    // The name is drawn ten points larger than the label's default font, and bold.
    big.setPointSize(big.pointSize() + 10);
    big.setBold(true);
    labProduct->setFont(big);
    column->addWidget(labProduct, 0, Qt::AlignHCenter);

    labVersion = new QLabel(this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    column->addWidget(labVersion, 0, Qt::AlignHCenter);

    labAbout = new QLabel(
        QStringLiteral("Joins several videos of different formats into one output video."), this);
    labAbout->setObjectName(QStringLiteral("labAbout"));
    labAbout->setWordWrap(true);
    labAbout->setAlignment(Qt::AlignHCenter);
    column->addWidget(labAbout);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addStretch(1);
    column->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
    setFixedSize(360, 200);
}

void TAboutForm::FormShow()
{
    labProduct->setText(MainForm.globals().ProductName);
    // The version text is read from the globals here, not in the constructor; a VersionText of
    // "2.1" shows as "V2.1".
    labVersion->setText(QStringLiteral("V") + MainForm.globals().VersionText);
}
