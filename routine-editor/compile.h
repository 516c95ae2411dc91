#pragma once
// The compile commands of the routine editor and Go to Line from the output
// lists. The main window wires its handlers to these functions:
//   miCompileCurrent -> CompileCurrent(host)
//   miCompileAll     -> CompileAll(host)
//   CompileAfterSave      -> CompileOnSave(host, window)
//   miOutputGoToLine, a double click in an output list -> OutputGoToLine(host)
//
// Everything written to the Compile list goes through the window's
// TerminalOutput (the compiler's messages and the command's own lines).

#include <QString>

class QListWidget;
class TChildForm;
class TRoutineHost;

// The date and time of a ShowDateTime line (short date, long time).
QString CompileDateTime();

// Compile Current (Ctrl+F9). Session errors propagate to the caller.
void CompileCurrent(TRoutineHost &host);
// Compile All: every saved window that is not an include source.
void CompileAll(TRoutineHost &host);
// The compile step of a save; errors propagate and end the save command.
void CompileOnSave(TRoutineHost &host, TChildForm &window);
// Whether the last save compiled (read by Compile Current).
bool CompiledOnSave(const TRoutineHost &host);

// Go to Line on the selected line of `list` (the Compile or the Search list).
void GoToLine(TRoutineHost &host, QListWidget &list);
// Go to Line on the visible output page.
void OutputGoToLine(TRoutineHost &host);
