/*
 * Wires source navigation into the routine editor. A TNavigationActions object owns the Go to
 * Definition, Find References, Back and Forward actions, the Navigate menu and the jump history
 * m_jumps. Each command asks the session for a target and hands it to OpenPlace, which loads the
 * routine if needed and moves the caret. BuildNavigation puts the menu and buttons into the main
 * window, and AttachNavigation adds popup items and the Ctrl+click filter to each editor. The
 * compare, history and keep functions store the editor's text in the local history before another
 * version replaces it, and long steps run under TTimerSuspension.
 */
#include "routine-editor/navigationactions.h"

#include "navigation/navigationcommands.h"
#include "navigation/navigationkeys.h"
#include "navigation/references.h"
#include "navigation/ui/navigationdialogs.h"
#include "routine-core/routinefiles.h"
#include "routine-editor/childform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-editor/routinehost.h"
#include "session/oskconnect.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

namespace {

// The editor's line `line` (0-based) without its line end.
QString LineText(const TChildForm &window, int line)
{
    // The editor's line text includes its line end; the loop strips any mix of CR and LF, so
    // lengths and columns match the visible text.
    QString text = window.Editor().text(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

TNavigationActions *NavigationOf(TRoutineHost &host) { return host.Navigation(); }

// Ctrl + left click on the editor goes to the definition of the reference
// under the mouse. The jump runs once the click has been handled: it may
// open another page.
class TDefinitionClick : public QObject {
public:
    TDefinitionClick(TRoutineHost &host, TChildForm &window) : QObject(&window), m_host(host), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only presses are taken; releases and moves pass through to the editor.
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The modifiers must equal the constant exactly, so a click with an extra modifier stays
        // the editor's.
        if (mouse->button() != Qt::LeftButton || mouse->modifiers() != kGoToDefinitionClickModifier)
            return false;
        QsciScintilla &editor = m_window.Editor();
        const QPoint at = mouse->position().toPoint();
        // This query gives -1 when the point is not close to any character, e.g. past the end of a
        // line or below the last line; the press then passes on.
        const long position = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, at.x(), at.y());
        if (position < 0)
            return false;
        int line = 0, index = 0;
        editor.lineIndexFromPosition(int(position), &line, &index);
        // Elsewhere a Ctrl+click stays the editor's own.
        if (!EntryReferenceAt(LineText(m_window, line), index))
            return false;
        editor.setCursorPosition(line, index);
        // The queued call captures the host and the window, not this filter. With the window as
        // context, Qt drops the call if the window is destroyed first.
        TRoutineHost &host = m_host;
        TChildForm *window = &m_window;
        QTimer::singleShot(0, window, [&host, window, line, index] {
            if (TNavigationActions *nav = NavigationOf(host))
                GuardHandler([&] { nav->GoToDefinitionAt(*window, line, index); });
        });
        Q_UNUSED(watched);
        // Consuming the press keeps the editor from handling the same Ctrl+click as well.
        return true;
    }

private:
    TRoutineHost &m_host;
    TChildForm &m_window;
};

}  // namespace

// The object and every action are children of `window`. Adding each action to the window lets its
// shortcut work there even while the menu is closed.
TNavigationActions::TNavigationActions(TRoutineHost &host, QWidget &window) : QObject(&window), m_host(host)
{
    auto make = [&](const char *name, const QString &caption, QKeyCombination key, const QString &hint,
                    void (TNavigationActions::*slot)()) {
        auto *a = new QAction(caption, &window);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(key));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        // One lambda shape serves all four actions: the member pointer picks the command, and
        // GuardHandler wraps it.
        connect(a, &QAction::triggered, this, [this, slot] { GuardHandler([&] { (this->*slot)(); }); });
        window.addAction(a);
        return a;
    };
    GoToDefinitionAction = make("miGoToDefinition", tr("Go to Definition"), kGoToDefinitionKey,
                                tr("Open the routine and line the reference under the caret leads to"),
                                &TNavigationActions::GoToDefinitionAtCaret);
    FindReferencesAction = make("miFindReferences", tr("Find References"), kFindReferencesKey,
                                tr("List the calls of the label under the caret in the Search page"),
                                &TNavigationActions::FindReferencesAtCaret);
    BackAction = make("miNavigateBack", tr("Back"), kNavigateBackKey, tr("Back to the place before the last jump"),
                      &TNavigationActions::GoBack);
    ForwardAction = make("miNavigateForward", tr("Forward"), kNavigateForwardKey,
                         tr("Forward to the place Back left"), &TNavigationActions::GoForward);
    BackAction->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowBack));
    ForwardAction->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowForward));

    m_menu = new QMenu(tr("&Navigate"), &window);
    m_menu->setObjectName(QStringLiteral("mnNavigate"));
    m_menu->addActions({GoToDefinitionAction, FindReferencesAction});
    m_menu->addSeparator();
    m_menu->addActions({BackAction, ForwardAction});
    m_menu->setToolTipsVisible(false);
    // Back and Forward start enabled only if the history already allows a step.
    UpdateActions();
}

void TNavigationActions::UpdateActions()
{
    BackAction->setEnabled(m_jumps.CanGoBack());
    ForwardAction->setEnabled(m_jumps.CanGoForward());
}

std::optional<TNavigationPlace> TNavigationActions::CaretPlace() const
{
    TChildForm *w = ActiveEditor(m_host);
    // Documents without a name have no place, since places are keyed by routine name.
    if (!w || w->Document().Name().isEmpty())
        return std::nullopt;
    int line = 0, index = 0;
    w->Editor().getCursorPosition(&line, &index);
    return TNavigationPlace{w->Document().Name().toUtf8(), line + 1, index};
}

void TNavigationActions::OpenPlace(const TNavigationPlace &place)
{
    const QString name = QString::fromUtf8(place.Routine);
    // An open editor is reused; otherwise the routine is loaded with the reference type and looked
    // up again, and a second miss means nothing was opened.
    TChildForm *w = FindOpenEditor(m_host, name);
    if (!w) {
        LoadRoutine(m_host, name, QString::fromLatin1(kReferenceRoutineType), QString());
        w = FindOpenEditor(m_host, name);
    }
    if (!w) {
        ShowInformation(tr("Routine \"%1\" is not on the server.").arg(name));
        return;
    }
    m_host.EditorPages().setCurrentWidget(w);
    const int line = qBound(0, place.Line - 1, qMax(0, w->Editor().lines() - 1));
    w->Editor().setCursorPosition(line, qBound(0, place.Column, int(LineText(*w, line).size())));
    w->Editor().ensureLineVisible(line);
    m_host.FocusEditorLater(w);
}

void TNavigationActions::GoToDefinitionAt(TChildForm &window, int line, int column)
{
    // The timers stay suspended and the wait cursor shows until the function returns, including
    // while OpenPlace loads the target.
    TTimerSuspension timers(m_host);
    TWaitCursor cursor;
    const TNavigationPlace caret{window.Document().Name().toUtf8(), line + 1, column};
    // m_jumps goes to GoToDefinition, so the history may change; the actions are refreshed whether
    // or not a target was found.
    const TDefinitionJump jump = GoToDefinition(m_host.Session(), m_jumps, caret, LineText(window, line), column,
                                                LinesAsBytes(window.Lines()));
    UpdateActions();
    if (!jump.Target) {
        ShowInformation(jump.Message);
        return;
    }
    // Only the target's routine and line are passed on.
    OpenPlace({jump.Target->Routine, jump.Target->Line});
}

void TNavigationActions::GoToDefinitionAtCaret()
{
    TChildForm *w = ActiveEditor(m_host);
    if (!w)
        return;
    int line = 0, index = 0;
    w->Editor().getCursorPosition(&line, &index);
    GoToDefinitionAt(*w, line, index);
}

void TNavigationActions::GoBack() { Step(&TNavigationHistory::Back); }

void TNavigationActions::GoForward() { Step(&TNavigationHistory::Forward); }

void TNavigationActions::Step(std::optional<TNavigationPlace> (TNavigationHistory::*direction)(const TNavigationPlace &))
{
    // With no named active editor, neither Back nor Forward does anything.
    const auto current = CaretPlace();
    if (!current)
        return;
    TTimerSuspension timers(m_host);
    // The history gets the current place and returns the place to open, or nothing.
    const auto place = (m_jumps.*direction)(*current);
    UpdateActions();
    if (place)
        OpenPlace(*place);
}

void TNavigationActions::FindReferencesAtCaret()
{
    QWidget *parent = m_host.EditorPages().window();
    std::optional<TEntryReference> target;
    // The target is the reference under the caret when there is one; otherwise the user types it.
    if (TChildForm *w = ActiveEditor(m_host)) {
        int line = 0, index = 0;
        w->Editor().getCursorPosition(&line, &index);
        target = ReferenceTargetAt(LineText(*w, line), index, w->Document().Name().toUtf8());
    }
    if (!target) {
        // Nothing under the caret: the user types the entry.
        QInputDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("FindReferencesInput"));
        dialog.setWindowTitle(tr("Find References"));
        dialog.setLabelText(tr("Entry (LABEL^ROUTINE):"));
        if (ExecDialog(dialog) != QDialog::Accepted)
            return;
        target = ParseEntryReference(dialog.textValue().toUtf8());
        if (!target || target->Routine.isEmpty()) {
            ShowError(tr("\"%1\" is not an entry reference LABEL^ROUTINE.").arg(dialog.textValue().trimmed()));
            return;
        }
        // A typed entry is searched as a plain label: any offset or extrinsic mark parsed from the
        // text is cleared.
        target->Offset = 0;
        target->HasOffset = false;
        target->Extrinsic = false;
    }

    TTimerSuspension timers(m_host);
    TWaitCursor cursor;
    m_host.ShowOutputPage(TRoutineHost::opSearch);
    QListWidget &list = m_host.OutputList(TRoutineHost::opSearch);
    // Each added line becomes the current row, so the list scrolls along as hits arrive.
    const auto add = [&list](const QString &line) {
        list.addItem(line);
        list.setCurrentRow(list.count() - 1);
    };
    // A blank line separates this run from earlier output in the Search list.
    if (list.count() > 0)
        add(QString());
    const QString entry = QString::fromUtf8(target->Text());
    add(tr("References to %1:").arg(entry));

    // Range 0 to 0 makes a busy indicator without a known end. The dialog appears only if the
    // search is still running after 500 ms.
    QProgressDialog progress(tr("Finding references to %1...").arg(entry), tr("Cancel"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("ReferencesProgress"));
    progress.setWindowTitle(tr("Find References"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    int hits = 0;
    // Each hit is listed as it arrives. Events are processed so the list repaints and Cancel can
    // be clicked, and the result tells FindReferences whether to go on.
    FindReferences(m_host.Session(), *target, [&](const TReferenceHit &hit) {
        add(ReferenceHitLine(hit));
        ++hits;
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    if (progress.wasCanceled())
        add(tr("Search cancelled."));
    // The count is of hits listed so far, so it is also reported after a cancel.
    add(tr("%1 reference(s) found.").arg(hits));
}

TNavigationActions *BuildNavigation(TRoutineHost &host, QMainWindow &window, QMenu &before, QToolBar &toolBar)
{
    auto *nav = new TNavigationActions(host, window);
    // The Navigate menu goes in front of `before` in the menu bar.
    window.menuBar()->insertMenu(before.menuAction(), nav->Menu());
    toolBar.addSeparator();
    toolBar.addActions({nav->BackAction, nav->ForwardAction});
    for (QAction *a : {nav->BackAction, nav->ForwardAction})
        if (QWidget *button = toolBar.widgetForAction(a)) {
            // Buttons are named after their actions with "mi" swapped for "sb", e.g.
            // miNavigateBack gives sbNavigateBack.
            button->setObjectName(QStringLiteral("sb") + a->objectName().mid(2));
            button->setAccessibleName(a->text());
            button->setStatusTip(a->statusTip());
        }
    return nav;
}

void AttachNavigation(TRoutineHost &host, TChildForm &window)
{
    // Does nothing when the host has no navigation object.
    if (!host.Navigation())
        return;
    QMenu &popup = window.PopupMenu();
    popup.addSeparator();
    TChildForm *w = &window;
    QAction *compare = popup.addAction(QObject::tr("Compare with Server"));
    compare->setObjectName(QStringLiteral("miCompareWithServer"));
    QObject::connect(compare, &QAction::triggered, w,
                     [&host, w] { GuardHandler([&] { CompareWindowWithServer(host, *w); }); });
    QAction *history = popup.addAction(QObject::tr("History..."));
    history->setObjectName(QStringLiteral("miRoutineHistory"));
    QObject::connect(history, &QAction::triggered, w, [&host, w] { GuardHandler([&] { ShowWindowHistory(host, *w); }); });
    // Both need a routine the server knows.
    QObject::connect(&popup, &QMenu::aboutToShow, w, [w, compare, history] {
        const bool named = !w->Document().Name().isEmpty();
        compare->setEnabled(named);
        history->setEnabled(named);
    });
    // The filter goes on the viewport, where the editor gets its mouse presses; it is a child of
    // the window and is destroyed with it.
    window.Editor().viewport()->installEventFilter(new TDefinitionClick(host, window));
}

void KeepRoutineBeforeSave(TRoutineHost &host, TChildForm &window)
{
    TNavigationActions *nav = host.Navigation();
    // Unnamed documents keep nothing. The session, name and location go to KeepBeforeSave.
    if (!nav || window.Document().Name().isEmpty())
        return;
    KeepBeforeSave(nav->LocalHistory(), host.Session(), window.Document().Name().toUtf8(),
                   window.Document().Location().toUtf8());
}

void KeepRoutineBeforeReload(TRoutineHost &host, TChildForm &window)
{
    TNavigationActions *nav = host.Navigation();
    const QStringList lines = window.Lines();
    // Keeps the editor's current text under the server's key and the routine's name. An unnamed
    // document or an editor without lines keeps nothing.
    if (!nav || window.Document().Name().isEmpty() || lines.isEmpty())
        return;
    nav->LocalHistory().Keep(TLocalHistory::ServerKey(host.Session()), window.Document().Name().toUtf8(),
                             RoutineFileBytes(LinesAsBytes(lines)));
}

void CompareWindowWithServer(TRoutineHost &host, TChildForm &window, const QString &seenStamp)
{
    if (window.Document().Name().isEmpty())
        return;
    TTimerSuspension timers(host);
    // The session is asked for the server copy, and the dialog's outcome decides which lines the
    // editor gets.
    const TServerComparison c = CompareWithServer(host.Session(), window.Document().Name().toUtf8(),
                                                  window.Document().Location().toUtf8(), window.Lines(),
                                                  host.EditorPages().window());
    // Unless the dialog was cancelled, editor text that differs from the chosen lines goes into
    // the local history before it is replaced.
    if (c.Outcome != TCompareDialog::Cancelled && c.Lines != window.Lines())
        KeepRoutineBeforeReload(host, window);
    switch (c.Outcome) {
    case TCompareDialog::TakeServer:
        // Taking the server's text leaves the window unmodified, and the stored stamp becomes the
        // server's.
        window.SetLines(c.Lines);
        window.SetModified(false);
        window.Document().SetModStamp(QString::fromUtf8(c.ServerStamp));
        window.RefreshWindow();
        break;
    case TCompareDialog::KeepMine:
        window.SetLines(c.Lines);
        // The merged or kept text counts as modified, so it still needs saving, though the stamp
        // also becomes the server's.
        window.SetModified(true);
        window.Document().SetModStamp(QString::fromUtf8(c.ServerStamp));
        window.RefreshWindow();
        break;
    case TCompareDialog::Cancelled:
        // An empty seenStamp leaves the document's stamp as it was.
        if (!seenStamp.isEmpty())
            window.Document().SetModStamp(seenStamp);
        break;
    }
}

void ShowWindowHistory(TRoutineHost &host, TChildForm &window)
{
    TNavigationActions *nav = host.Navigation();
    if (!nav || window.Document().Name().isEmpty())
        return;
    TTimerSuspension timers(host);
    // The dialog returns the chosen version's lines, or nothing when no version was chosen.
    if (const auto lines = ShowRoutineHistory(nav->LocalHistory(), host.Session(), window.Document().Name().toUtf8(),
                                              window.Lines(), host.EditorPages().window())) {
        // The editor's text goes into the history before a version replaces
        // it (the replacement is no step Undo can take back).
        if (*lines != window.Lines())
            KeepRoutineBeforeReload(host, window);
        window.SetLines(*lines);
        // The version replaces the text and marks the window modified, so it still has to be saved
        // to reach the server.
        window.SetModified(true);
        window.RefreshWindow();
    }
}
