/*
 * A help viewer window: a QTextBrowser under a row of Back, Forward and Index tool buttons, all
 * children of the window. The browser follows no link itself. anchorClicked goes to linkClicked,
 * which keeps local files in the browser and hands any other target to the platform's shell open.
 * The buttons' enabled state follows the browser's history signals, and the window title follows
 * the page's document title. showHelp reuses a HelpWindow that is a direct child of the owner, so
 * an owner keeps one help window, which is reset to the index on each call.
 */
#include "desktop/HelpWindow.h"

#include "platform/Platform.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

HelpWindow::HelpWindow(Platform& platform, const QString& indexFile, QWidget* parent)
    : QWidget(parent, Qt::Window), m_platform(platform), m_indexFile(indexFile)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Help"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    // Builds one tool button from its object name, text, style icon and shortcut. The tooltip adds
    // the shortcut in the platform's own notation, as "Back (key)".
    auto button = [this](const char* name, const QString& text, QStyle::StandardPixmap icon,
                         const QKeySequence& keys) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setShortcut(keys);
        b->setToolTip(text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                      QLatin1Char(')'));
        return b;
    };
    btnBack = button("btnBack", QStringLiteral("Back"), QStyle::SP_ArrowBack,
                     QKeySequence(QKeySequence::Back));
    btnForward = button("btnForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward,
                        QKeySequence(QKeySequence::Forward));
    // Index has no standard key sequence, so Alt+Home is given explicitly.
    btnIndex = button("btnIndex", QStringLiteral("Index"), QStyle::SP_DirHomeIcon,
                      QKeySequence(Qt::ALT | Qt::Key_Home));
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(btnBack);
    row->addWidget(btnForward);
    row->addWidget(btnIndex);
    row->addStretch(1);
    column->addLayout(row);

    txtHelp = new QTextBrowser(this);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    // Every link comes here first: the window decides where it goes.
    txtHelp->setOpenLinks(false);
    // Both are off, so the browser opens no link of any scheme by itself.
    txtHelp->setOpenExternalLinks(false);
    column->addWidget(txtHelp, 1);

    // The buttons start disabled; backwardAvailable and forwardAvailable enable them once the
    // browser has history.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, txtHelp, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, txtHelp, &QTextBrowser::forward);
    connect(btnIndex, &QToolButton::clicked, this, &HelpWindow::showIndex);
    connect(txtHelp, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(txtHelp, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);
    connect(txtHelp, &QTextBrowser::anchorClicked, this, &HelpWindow::linkClicked);
    // The window is titled from the page's title, as "Getting started - Help", or plain "Help" for
    // a page without a title.
    connect(txtHelp, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = txtHelp->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Help")
                                       : title + QStringLiteral(" - Help"));
    });
    resize(760, 600);
}

HelpWindow* HelpWindow::showHelp(QWidget* owner, Platform& platform, const QString& indexFile)
{
    // Only a direct child counts, so a help window owned by a nested widget is not reused. A null
    // owner always gets a new top-level window.
    auto* window =
        owner ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new HelpWindow(platform, indexFile, owner);
    // Each time anew: the index, with no way back to an earlier reading.
    window->showIndex();
    // The history is cleared after the index is set, so Back starts disabled each time the window
    // is shown.
    window->txtHelp->clearHistory();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HelpWindow::showIndex()
{
    txtHelp->setSource(QUrl::fromLocalFile(m_indexFile));
}

void HelpWindow::linkClicked(const QUrl& link)
{
    const QUrl target = txtHelp->source().resolved(link);
    if (target.isLocalFile()) {
        txtHelp->setSource(target);
        return;
    }
    // Non-local targets, such as http or mailto links, go fully encoded to the platform's shell
    // open.
    m_platform.shellOpen(target.toString(QUrl::FullyEncoded));
}
