#pragma once
// The routine document commands of the window: new, open, load, save, save
// as, save all, close, close all, reload and the change check. Each is a
// plain function over a TRoutineHost (routinehost.h) that runs the document
// manager's command (routinedocumentmanager.h) on the active page's document
// with the window's dialogs; the main window wires its menu items, toolbar
// buttons and timers to them:
//
//   miNew        -> FileNew(host)
//   miOpen       -> FileOpen(host)
//   miSave       -> FileSave(host)
//   miSaveAs     -> FileSaveAs(host)
//   miSaveAll    -> FileSaveAll(host)
//   miClose      -> WindowClose(host)
//   miCloseAll   -> WindowCloseAll(host)   (also Reconnect, program close)
//   sbReload     -> ReloadRoutine(host)
//   CheckUpdateTimer  -> CheckUpdate(host)
//   miOtherSource (F6) -> OtherSource(host)
//   recently-used item, welcome list -> OpenRoutineByName(host, text)
//   routine list double click -> LoadRoutine(host, name, type, location)
//
// Server and connection errors propagate as the session's exceptions (the
// caller shows them); the timers are restored and a failed save leaves the
// window modified.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

class TChildForm;
class TRoutineDocument;
class TRoutineHost;


// Makes the host's document manager work with the window: every document
// added gets an active page with its view (a TChildForm with the editor
// settings and the host's colours), every document closed loses its page;
// naming, directories, the local history, compile on save and the
// recently-used list go through the window. The host calls it once.
void ConnectDocuments(TRoutineHost &host);

// A new empty document and its page.
TChildForm *NewEditor(TRoutineHost &host);
// The view showing `document`, or nullptr.
TChildForm *EditorOf(TRoutineHost &host, const TRoutineDocument &document);
// The first window, in page order, whose RoutineName equals `name` exactly.
TChildForm *FindOpenEditor(TRoutineHost &host, const QString &name);
// The window of the active page, or nullptr.
TChildForm *ActiveEditor(TRoutineHost &host);
// Every window in page order.
QList<TChildForm *> Editors(TRoutineHost &host);

// Reads the routine's source into `window` (lines, ModStamp, Location when
// empty). Used by load and reload.
void ReadRoutineIntoWindow(TRoutineHost &host, TChildForm &window);

void LoadRoutine(TRoutineHost &host, const QString &name, const QString &type, const QString &location);
void OpenRoutineByName(TRoutineHost &host, const QString &text);

void FileNew(TRoutineHost &host);
void FileOpen(TRoutineHost &host);
// Each returns true when the command completed (every window it meant to
// write was written), false when it was abandoned.
bool FileSave(TRoutineHost &host);
bool FileSaveAs(TRoutineHost &host);
bool FileSaveAll(TRoutineHost &host);
// Writes one named window (directory choice when its Location is not a
// directory); false when the directory choice was abandoned.
bool WriteWindow(TRoutineHost &host, TChildForm &window);

bool WindowClose(TRoutineHost &host);
// False when the user cancelled (CloseDecision is then 0).
bool WindowCloseAll(TRoutineHost &host);

void ReloadRoutine(TRoutineHost &host);

// One tick of the change check. Stops after the first connection failure:
// the host's ConnectionLost() is called and the error is rethrown once.
void CheckUpdate(TRoutineHost &host);

// The editor popup's "Go to ... as Label" for `window`'s stored reference.
void GoToReferenceAsLabel(TRoutineHost &host, TChildForm &window);
// View > "Other Source..." (F6).
void OtherSource(TRoutineHost &host);

// Connects the host's debugger to its windows: marks set without a database
// take the session's NameSpace, and every toggle rebuilds the line's glyph
// and repaints the routine's window. The host calls it once, at creation.
void ConnectDebugger(TRoutineHost &host);
