#pragma once
// The commands of the routine list, its mask box, and the Compile and
// Search output lists' popup menu.

class TMainForm;

// Opens the routine of the list's current row; with `splitType` a name
// shown as "NAME.TYPE" opens that type (the popup's "Open").
void OpenListedRoutine(TMainForm &form, bool splitType);
// Asks, deletes the current row's routine source and reloads the list.
void DeleteListedRoutine(TMainForm &form);
// The mask box's text becomes the first of its history; the list reloads.
void ApplyRoutineMask(TMainForm &form);
// The output list the popup was opened on: all its lines, or its current
// line, to the clipboard; or cleared (the Compile list's terminal log too).
void CopyOutput(TMainForm &form, bool allLines);
void ClearOutput(TMainForm &form);
