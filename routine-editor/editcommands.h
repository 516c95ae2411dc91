#pragma once
// The Edit menu's editing commands and the toolbar's label box, on the
// active routine's editor (nothing happens without one).

class QString;
class TRoutineHost;

enum class TEditAction { Undo, Redo, Cut, Copy, Paste, SelectAll };

void RunEditAction(TRoutineHost &host, TEditAction action);
// The caret to the line of `label` (label+offset) in the active routine,
// and the keyboard focus to its editor when it has that label.
void GoToLabelOfActive(TRoutineHost &host, const QString &label);
