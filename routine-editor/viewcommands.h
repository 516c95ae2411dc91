#pragma once
// The View, Window and Help menus' commands of the main window: the parts
// shown, the options dialog, the window list and the About box.

class TMainForm;

// The Compile/Search area below the editors (View > "Output Window" and the
// toolbar's "Tools" button, which follow each other).
void SetOutputAreaVisible(TMainForm &form, bool on);
// The routine list panel; stored as "ShowRoutineList".
void SetRoutineListVisible(TMainForm &form, bool on);
// Blanks and tabs shown in every editor; stored as "ShowSpecialChars".
void SetSpecialCharsVisible(TMainForm &form, bool on);
// Tooltips; stored as "ShowHints".
void SetHintsShown(TMainForm &form, bool on);
// The options dialog; OK stores the options and the colours and applies them
// to the lists and every open editor.
void EditOptions(TMainForm &form);
// The window list: activate or close the chosen routine.
void ShowWindowList(TMainForm &form);
void ShowAbout(TMainForm &form);
