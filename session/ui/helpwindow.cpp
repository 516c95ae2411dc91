/*
 * Shows the manual either through the desktop's PDF viewer or in THelpWindow, a top-level text
 * browser that renders manual.md and has a hidden find bar. ShowManual uses the PDF when a viewer
 * is registered for PDF files or when no Markdown exists. Otherwise it opens one shared help
 * window, held in a static QPointer that is cleared when the window deletes itself on close.
 * Inside the window, window-wide actions call StartFind and FindNext. Escape first hides the find
 * bar and, when pressed again, closes the window.
 */
#include "session/ui/helpwindow.h"

#include "session/ui/named.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

THelpWindow::THelpWindow(const QString &markdownPath, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Oskel Tools Help"));
    resize(900, 700);

    m_text = Named(new QTextBrowser(this), "HelpText");
    m_text->setAccessibleName(tr("Manual"));
    m_text->setOpenExternalLinks(true);
    // Pictures are named relative to the manual's folder.
    m_text->setSearchPaths({QFileInfo(markdownPath).absolutePath()});
    // MarkdownResource makes the browser parse the file as Markdown rather than as HTML or plain
    // text.
    m_text->setSource(QUrl::fromLocalFile(QFileInfo(markdownPath).absoluteFilePath()), QTextDocument::MarkdownResource);

    m_findBar = Named(new QWidget(this), "HelpFindBar");
    auto *findLabel = new QLabel(tr("&Find:"), m_findBar);
    m_findText = Named(new QLineEdit(m_findBar), "HelpFindText");
    m_findText->setAccessibleName(tr("Find"));
    findLabel->setBuddy(m_findText);
    auto *previous = Named(new QPushButton(tr("&Previous"), m_findBar), "HelpFindPrevious");
    previous->setAccessibleName(tr("Previous"));
    auto *next = Named(new QPushButton(tr("&Next"), m_findBar), "HelpFindNext");
    next->setAccessibleName(tr("Next"));
    m_findState = Named(new QLabel(m_findBar), "HelpFindState");
    auto *closeFind = Named(new QToolButton(m_findBar), "HelpFindClose");
    closeFind->setText(tr("Close"));
    closeFind->setAccessibleName(tr("Close"));
    auto *bar = new QHBoxLayout(m_findBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(findLabel);
    bar->addWidget(m_findText, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(m_findState);
    bar->addWidget(closeFind);
    m_findBar->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_findBar);

    auto *find = new QAction(tr("Find"), this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, &THelpWindow::StartFind);
    auto *findAgain = new QAction(tr("Find Next"), this);
    // F3 is added alongside the platform's own Find Next key sequence.
    findAgain->setShortcuts({QKeySequence::FindNext, QKeySequence(Qt::Key_F3)});
    connect(findAgain, &QAction::triggered, this, [this] { FindNext(); });
    auto *findBack = new QAction(tr("Find Previous"), this);
    findBack->setShortcut(QKeySequence::FindPrevious);
    connect(findBack, &QAction::triggered, this, [this] { FindNext(true); });
    auto *hideFind = new QAction(this);
    hideFind->setShortcut(Qt::Key_Escape);
    // A first Escape hides the find bar and puts focus back on the text; a later Escape closes the
    // window.
    connect(hideFind, &QAction::triggered, this, [this] {
        if (m_findBar->isVisible()) {
            m_findBar->hide();
            m_text->setFocus();
        } else {
            close();
        }
    });
    // The actions are added to the window itself, so their shortcuts work whichever child has
    // focus.
    addActions({find, findAgain, findBack, hideFind});

    connect(m_findText, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { FindNext(true); });
    // The Close button reuses the Escape action, so both behave the same.
    connect(closeFind, &QToolButton::clicked, hideFind, &QAction::trigger);
}

void THelpWindow::StartFind()
{
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
}

bool THelpWindow::FindNext(bool backwards)
{
    const QString text = m_findText->text();
    // An empty search opens the find bar for typing instead of searching.
    if (text.isEmpty()) {
        StartFind();
        return false;
    }
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // find starts at the browser's cursor and moves the selection onto the match, so the next call
    // continues after that match.
    bool found = m_text->find(text, flags);
    if (!found) {
        // Once round from the other end.
        QTextCursor cursor = m_text->textCursor();
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        m_text->setTextCursor(cursor);
        found = m_text->find(text, flags);
    }
    // A successful search clears any earlier "Not found".
    m_findState->setText(found ? QString() : tr("Not found"));
    return found;
}

QString PdfViewerOfDesktop()
{
    QProcess query;
    // The query prints the name of the desktop entry registered for application/pdf, or nothing.
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("application/pdf")});
    // If xdg-mime cannot be started within 3 seconds, the answer is empty.
    if (!query.waitForStarted(3000))
        return {};
    // If the query is still running after 3 seconds, it is killed, and the short wait lets it end.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    // A crash or a non-zero exit counts as no viewer.
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

THelpShown ShowManual(const QString &pdfPath, const QString &markdownPath)
{
    const bool pdf = QFileInfo::exists(pdfPath);
    const bool markdown = QFileInfo::exists(markdownPath);
    // Case table: PDF only means open the PDF without asking xdg-mime. PDF and Markdown means open
    // the PDF only if a viewer is set. If openUrl fails, it falls through to the Markdown.
    if (pdf && (!markdown || !PdfViewerOfDesktop().isEmpty())
        && QDesktopServices::openUrl(QUrl::fromLocalFile(pdfPath)))
        return THelpShown::Viewer;
    if (!markdown)
        return THelpShown::Missing;
    // The QPointer becomes null once WA_DeleteOnClose deletes the window, so the next call makes a
    // new one. While the window is alive it is reused, and a different markdownPath in a later
    // call is ignored.
    static QPointer<THelpWindow> window;
    if (!window) {
        window = new THelpWindow(markdownPath);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Show, raise and activate bring an already open window to the front.
    window->show();
    window->raise();
    window->activateWindow();
    return THelpShown::Window;
}
