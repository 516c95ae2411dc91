#pragma once
// The import and export commands of the routine editor's File menu, below
// their file dialogs: the caller (the main window) suspends its timers, runs
// the open or save dialog, calls one of these with the file name, then
// restores its timers. Each runs its own dialogs through the message layer,
// shows the progress window while it works, and lets session and file errors
// reach the caller as exceptions. An export writes a temporary file and
// renames it over the target only when complete: after an error or Cancel
// the target is as it was.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TOskConnect;

// Told what a finished export wrote, as one line for the window's status bar.
using TTransferReport = std::function<void(const QString &text)>;

// That line: "Exported 12 routine(s) to /home/me/r.rtn".
QString ExportDoneText(qint64 count, const QString &unit, const QString &fileName);

// The routine import wizard over `fileName`, with the server's routine source
// directories to choose from. The caller reloads its routine list afterwards.
void ImportRoutinesCommand(QWidget *owner, TOskConnect &session, const QString &fileName);

// Asks for the flavour and header, then writes `selection` (routine names,
// "NAME" or "NAME.TYPE") into `fileName`. False when the options dialog was
// cancelled (no file is created then). A completed export tells `report`.
bool ExportRoutinesCommand(QWidget *owner, TOskConnect &session, const QList<QByteArray> &selection,
                           const QString &fileName, const TTransferReport &report = {});

// The name filters of the global file dialogs: the item layouts' files, then
// GT.M's ZWR extracts (*.zwr).
QStringList GlobalImportFileFilters();
QStringList GlobalExportFileFilters();

// Asks for the globals. False when the selection was cancelled or empty;
// otherwise `names` holds them.
bool SelectGlobals(QWidget *owner, TOskConnect &session, QList<QByteArray> &names);

// Asks for the layout and header, then writes the globals into `fileName`.
// False when the options dialog was cancelled (no file is created then).
// A completed export tells `report`.
bool ExportGlobalsCommand(QWidget *owner, TOskConnect &session, const QList<QByteArray> &names,
                          const QString &fileName, const TTransferReport &report = {});

// Confirms the layout, then sets every node of `fileName` on the server and
// says "Global's import done." with the number of nodes set, or after
// Cancel "Global's import cancelled." with the number set before it (an
// error's message gives the number too). False when the
// confirmation was cancelled.
bool ImportGlobalsCommand(QWidget *owner, TOskConnect &session, const QString &fileName);
