/*
 * Runs the compile commands for the active editor page or for every page, and writes the command's
 * own lines and the compiler's output into the Compile list through the host's TerminalOutput. A
 * flag stored on the pages' window records whether the last save already compiled. Compile Current
 * reads that flag after its own save so it does not compile a second time. GoToLine turns the
 * selected line of the Compile or Search list into a routine and a line, loads that routine and
 * puts the caret there.
 */
#include "routine-editor/compile.h"

#include "routine-editor/childform.h"
#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "routine-editor/routinehost.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/terminallog.h"
#include "routine-editor/routinedocument.h"
#include "session/ui/waitscope.h"
#include "routine-editor/routinecommands.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QTabWidget>

namespace {

// A dynamic property of the editor pages' top-level window, so it is shared by all pages and
// survives between commands.
const char kCompiledOnSave[] = "oskCompiledOnSave";

void SetCompiledOnSave(TRoutineHost &form, bool on)
{
    form.EditorPages().window()->setProperty(kCompiledOnSave, on);
}

// The command's own lines are local text; TerminalOutput expects the server's.
void Write(TRoutineHost &form, const QString &text)
{
    form.TerminalOutput(LocalToServer(text.toUtf8()));
}

// Compile Current takes this text before and after compiling; equal texts mean the compiler
// printed nothing.
QString CompileListText(const TRoutineHost &form)
{
    return form.TerminalLog().Lines.join(QLatin1Char('\n')).trimmed();
}

void Compile(TRoutineHost &form, const QString &name, const QString &location)
{
    CompileRoutine(form.Session(), name.toUtf8(), location.toUtf8(),
                   [&form](const QByteArray &text) { form.TerminalOutput(text); });
}

// True only for an unmodified window with a name, a stamp and a directory location whose server
// file still has the document's stamp. A namespace location or a failed stat (empty stamp) means
// the window is saved first.
bool SavedAndUnchanged(TRoutineHost &form, TChildForm &w)
{
    if (w.Modified() || w.Document().Name().isEmpty() || w.Document().ModStamp().isEmpty())
        return false;
    if (!IsDirectoryLocation(w.Document().Location().toUtf8()))
        return false;
    return QString::fromUtf8(GetModStamp(form.Session(), w.Document().Name().toUtf8(), w.Document().Location().toUtf8())) == w.Document().ModStamp();
}

}  // namespace

// The system locale's short date and long time, joined by one blank.
QString CompileDateTime()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(now.time(), QLocale::LongFormat);
}

bool CompiledOnSave(const TRoutineHost &form)
{
    // EditorPages() is reached through a non-const host; the property is only read here.
    return const_cast<TRoutineHost &>(form).EditorPages().window()->property(kCompiledOnSave).toBool();
}

void CompileCurrent(TRoutineHost &form)
{
    TChildForm *w = ActiveEditor(form);
    if (!w)
        return;
    form.ShowOutputPage(TRoutineHost::opCompile);
    TWaitCursor cursor;
    TTimerSuspension timers(form);
    // The flag is cleared before FileSave, so only a save that compiled during this call
    // (CompileOnSave sets it) ends the command below.
    if (!SavedAndUnchanged(form, *w)) {
        SetCompiledOnSave(form, false);
        FileSave(form);
        // The window may have gone while the save asked questions.
        w = ActiveEditor(form);
        // Stops when the save compiled already, was refused (still modified) or left the routine
        // without a name.
        if (!w || CompiledOnSave(form) || w->Modified() || w->Document().Name().isEmpty())
            return;
    }
    // Include sources are saved but never compiled.
    if (w->Document().Type() == QLatin1String("INC"))
        return;
    const bool dated = form.Settings().ShowDateTime;
    if (dated)
        Write(form, CompileDateTime() + QLatin1Char(' '));
    Write(form, QStringLiteral("Compile routine ") + w->Document().Name() + QLatin1Char('\n'));
    const QString before = CompileListText(form);
    Compile(form, w->Document().Name(), w->Document().Location());
    if (dated)
        Write(form, CompileDateTime() + QStringLiteral(" \n"));
    if (CompileListText(form) == before)
        Write(form, QStringLiteral("Compilation finished successfully.\n"));
}

void CompileAll(TRoutineHost &form)
{
    FileSaveAll(form);
    const QList<TChildForm *> windows = Editors(form);
    QList<TChildForm *> targets;
    for (TChildForm *w : windows) {
        // A single window still modified or unnamed after Save All ends the whole command before
        // anything is compiled.
        if (w->Modified() || w->Document().Name().isEmpty())
            return;
        if (w->Document().Type() != QLatin1String("INC"))
            targets.append(w);
    }
    if (targets.isEmpty())
        return;
    TWaitCursor cursor;
    TTimerSuspension timers(form);
    const bool dated = form.Settings().ShowDateTime;
    // An empty line separates this run from earlier output.
    if (!form.TerminalLog().Buffer.isEmpty())
        Write(form, QStringLiteral("\n"));
    if (dated)
        Write(form, CompileDateTime() + QStringLiteral(" Compile ") + QString::number(targets.size())
                        + QStringLiteral(" routines\n"));
    for (TChildForm *w : targets) {
        Write(form, QStringLiteral("Compile routine ") + w->Document().Name() + QLatin1Char('\n'));
        Compile(form, w->Document().Name(), w->Document().Location());
        // Lets the Compile list repaint between routines during a long run.
        QApplication::processEvents();
    }
    if (dated)
        Write(form, CompileDateTime() + QStringLiteral(" Compilation finished.\n"));
}

void CompileOnSave(TRoutineHost &form, TChildForm &window)
{
    form.ShowOutputPage(TRoutineHost::opCompile);
    if (!form.TerminalLog().Buffer.isEmpty())
        Write(form, QStringLiteral("\n"));
    const bool dated = form.Settings().ShowDateTime;
    if (dated)
        Write(form, CompileDateTime() + QLatin1Char(' '));
    Write(form, QStringLiteral("Compile routine ") + window.Document().Name() + QLatin1Char('.') + window.Document().Type()
                    + QLatin1Char('\n'));
    // CompileCurrent reads this after FileSave returns and skips its own compile.
    SetCompiledOnSave(form, true);
    // CompileRoutine asks the server for the directory of a window that has none.
    Compile(form, window.Document().Name(), window.Document().Location());
    if (dated)
        Write(form, CompileDateTime() + QStringLiteral(" Compilation finished.\n"));
}

void GoToLine(TRoutineHost &form, QListWidget &list)
{
    const int row = list.currentRow();
    if (row < 0)
        return;
    TLineTarget target;
    // A compile message is resolved against all lines of the list plus the row; a Search hit is
    // resolved from its own line only.
    if (&list == &form.OutputList(TRoutineHost::opCompile)) {
        QStringList lines;
        for (int i = 0; i < list.count(); ++i)
            lines.append(list.item(i)->text());
        target = CompileMessageTarget(lines, row);
    } else {
        target = SearchHitTarget(list.item(row)->text());
    }
    if (!target.Valid())
        return;
    // The routine is loaded from the session's namespace in upper case; the open editor is then
    // found by routine name.
    LoadRoutine(form, target.Routine, target.Type, QString::fromUtf8(form.Session().NameSpace()).toUpper());
    TChildForm *w = FindOpenEditor(form, target.Routine);
    if (!w)
        return;
    form.EditorPages().setCurrentWidget(w);
    w->Editor().setCursorPosition(target.Line - 1, 0);
    w->Editor().ensureLineVisible(target.Line - 1);
    form.FocusEditorLater(w);
}

void OutputGoToLine(TRoutineHost &form)
{
    GoToLine(form, form.OutputList(form.CurrentOutputPage()));
}
