#pragma once
// The compile commands of the routine editor and Go to Line from the output
// lists. The main window wires its handlers to these functions:
//   miCompileCurrentClick -> CompileCurrent(form)
//   miCompileAllClick     -> CompileAll(form)
//   CompileAfterSave      -> CompileOnSave(form, window)
//   miOutputGoToLineClick, a double click in an output list -> OutputGoToLine(form)
//
// Everything written to the Compile list goes through the window's
// TerminalOutput (the compiler's messages and the command's own lines).

#include <QString>

class QListWidget;
class TChildForm;
class TMainForm;

// Shows the output area and selects the Compile (0) or Search (1) page.
void ShowOutputArea(TMainForm &form, int page);

// The date and time of a ShowDateTime line (short date, long time).
QString CompileDateTime();

// Compile Current (Ctrl+F9). Session errors propagate to the caller.
void CompileCurrent(TMainForm &form);
// Compile All: every saved window that is not an include source.
void CompileAll(TMainForm &form);
// The compile step of a save; errors propagate and end the save command.
void CompileOnSave(TMainForm &form, TChildForm &window);
// Whether the last save compiled (read by Compile Current).
bool CompiledOnSave(const TMainForm &form);

// Go to Line on the selected line of `list` (the Compile or the Search list).
void GoToLine(TMainForm &form, QListWidget &list);
// Go to Line on the visible output page.
void OutputGoToLine(TMainForm &form);
