/*
 * Routes the Edit menu's commands and the toolbar's label box to the active routine's
 * QsciScintilla editor. Both functions look the editor up through ActiveEditor and do nothing when
 * no routine is active.
 */
#include "routine-editor/editcommands.h"

#include "routine-editor/childform.h"
#include "routine-editor/routinecommands.h"

#include <Qsci/qsciscintilla.h>

void RunEditAction(TRoutineHost &host, TEditAction action)
{
    TChildForm *w = ActiveEditor(host);
    if (!w)
        return;
    QsciScintilla &editor = w->Editor();
    switch (action) {
    case TEditAction::Undo:
        editor.undo();
        break;
    case TEditAction::Redo:
        editor.redo();
        break;
    case TEditAction::Cut:
        editor.cut();
        break;
    case TEditAction::Copy:
        editor.copy();
        break;
    case TEditAction::Paste:
        editor.paste();
        break;
    case TEditAction::SelectAll:
        // The true argument selects the whole text; false would clear the selection instead.
        editor.selectAll(true);
        break;
    }
}

void GoToLabelOfActive(TRoutineHost &host, const QString &label)
{
    if (TChildForm *w = ActiveEditor(host)) {
        // The focus moves only when GoToLabel reports that it found the label, so an unknown label
        // leaves the focus where it was.
        if (w->GoToLabel(label))
            w->Editor().setFocus();
    }
}
