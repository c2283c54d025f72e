#pragma once

#include <QWidget>

class Platform;
class QTextBrowser;
class QToolButton;

// The help's HTML pages shown inside the program, for desktops that cannot open the CHM:
// a text browser with Back, Forward and Index. Links between the pages stay in the window;
// links to the web go to the desktop's browser.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    HelpWindow(Platform& platform, const QString& indexFile, QWidget* parent = nullptr);

    // Shows owner's help window at the index, making it (a window of owner's) on first use.
    static HelpWindow* showHelp(QWidget* owner, Platform& platform, const QString& indexFile);

    void showIndex();

    QTextBrowser* txtHelp = nullptr;
    QToolButton* btnBack = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnIndex = nullptr;

private:
    void linkClicked(const QUrl& link);

    Platform& m_platform;
    QString m_indexFile;
};
