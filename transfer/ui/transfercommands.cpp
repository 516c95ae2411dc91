/*
 * Entry points for the routine and global transfer commands. Each shows its options dialog, then
 * runs the transfer against the session while a non-modal progress window is shown. Exports write
 * through WriteWholeFile, so a regular target file is replaced only when the export ends
 * uncancelled. Their success text comes from ExportDoneText and goes to the caller's report
 * callback. Text sent to the server is converted with LocalToServer and brought back with
 * ServerToLocal. An import file that cannot be opened is thrown to the caller as ETransferError.
 */
#include "transfer/ui/transfercommands.h"

#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "transfer/core/exporttarget.h"
#include "transfer/globaltransfer.h"
#include "transfer/routinetransfer.h"
#include "transfer/ui/gloexportform.h"
#include "transfer/ui/importglobalsform.h"
#include "transfer/ui/openglobalsform.h"
#include "transfer/ui/rouimportform.h"
#include "transfer/ui/rouoptionsform.h"
#include "transfer/ui/waitform.h"

#include <QDialog>
#include <QFile>

namespace {

QFile &Open(QFile &file, QIODevice::OpenMode mode)
{
    // Throws ETransferError with the file name and Qt's error text, rather than returning a flag.
    if (!file.open(mode))
        throw ETransferError("Cannot open file \"" + file.fileName().toStdString() + "\". " +
                             file.errorString().toStdString());
    return file;
}

// Runs `write` into the export target `fileName`: a regular file gets the
// bytes through a temporary file renamed over it when `write` ends without
// being cancelled (on an error or Cancel it stays as it was); a FIFO or a
// device is written in place.
template <class F>
TTransferResult WriteWholeFile(const QString &fileName, F &&write)
{
    TExportTarget target(fileName);
    const TTransferResult result = write(target.Device());
    if (result.Cancelled) {
        target.Cancel();
        return result;
    }
    target.Commit();
    return result;
}

// The progress window, shown without being modal, and repainted at once.
std::unique_ptr<TWaitForm> ShowWait(QWidget *owner, const QString &message, const QString &unit)
{
    // Returned as a unique_ptr so the window is destroyed, and so closed, when the caller's
    // pointer goes out of scope.
    auto wait = std::make_unique<TWaitForm>(message, owner, unit);
    wait->show();
    // repaint paints at once, before the transfer keeps the event loop busy.
    wait->repaint();
    return wait;
}

} // namespace

void ImportRoutinesCommand(QWidget *owner, TOskConnect &session, const QString &fileName)
{
    TRouImportForm form(session, fileName.trimmed(), owner);
    QStringList dirs;
    for (const QByteArray &dir : ListSourceDirectories(session))
        dirs << QString::fromUtf8(ServerToLocal(dir));
    form.SetDirectories(dirs);
    // The wizard performs the import itself. Nothing is returned, and the outcome stays in the
    // dialog's log.
    ExecDialog(form);
}

bool ExportRoutinesCommand(QWidget *owner, TOskConnect &session, const QList<QByteArray> &selection,
                           const QString &fileName, const TTransferReport &report)
{
    TROUOptionsForm options(owner);
    // Returns false only when the options dialog is cancelled. A cancelled export still returns
    // true.
    if (ExecDialog(options) != QDialog::Accepted)
        return false;
    TRoutineExportOptions o;
    o.Format = options.Format();
    o.Header = LocalToServer(options.Header().toUtf8());
    o.NameSpace = session.NameSpace();
    auto wait = ShowWait(owner, QStringLiteral("Exporting routine(s) to ") + fileName +
                                    QStringLiteral("\r\nPlease, wait.") +
                                    QStringLiteral("\r\nThis operation can be cancelled."),
                          QStringLiteral("routine(s)"));
    wait->SetTotal(selection.size());
    const TTransferResult result = WriteWholeFile(fileName, [&](QIODevice &file) {
        return ExportRoutines(session, file, selection, o, ServerRoutineReader(session), wait->Progress());
    });
    if (!result.Cancelled) {
        wait->Finish(result.Nodes);
        // report is optional, so an empty callback is skipped, and nothing is reported after a
        // cancel.
        if (report)
            report(ExportDoneText(result.Nodes, QStringLiteral("routine(s)"), fileName));
    }
    return true;
}

bool SelectGlobals(QWidget *owner, TOskConnect &session, QList<QByteArray> &names)
{
    TOpenGlobalsForm form(session, owner);
    if (ExecDialog(form) != QDialog::Accepted)
        return false;
    names = form.SelectedNames();
    // Also false when the dialog was accepted but the name text gave no names, for example only
    // commas.
    return !names.isEmpty();
}

bool ExportGlobalsCommand(QWidget *owner, TOskConnect &session, const QList<QByteArray> &names,
                          const QString &fileName, const TTransferReport &report)
{
    TGloExportForm options(owner);
    if (ExecDialog(options) != QDialog::Accepted)
        return false;
    TGlobalExportOptions o;
    o.Layout = options.Layout();
    o.Header = LocalToServer(options.Header().toUtf8());
    o.Autoload = options.UseAutoload();
    auto wait = ShowWait(owner, QStringLiteral("Exporting global(s) to ") + fileName, QStringLiteral("node(s)"));
    const TTransferResult result = WriteWholeFile(
        fileName, [&](QIODevice &file) { return ExportGlobals(session, file, names, o, wait->Progress()); });
    if (!result.Cancelled) {
        wait->Finish(result.Nodes);
        if (report)
            report(ExportDoneText(result.Nodes, QStringLiteral("node(s)"), fileName));
    }
    return true;
}

bool ImportGlobalsCommand(QWidget *owner, TOskConnect &session, const QString &fileName)
{
    TImportGlobalsForm confirm(fileName, owner);
    if (ExecDialog(confirm) != QDialog::Accepted)
        return false;
    TTransferResult result;
    {
        // This sits inside a block so the progress window and the file are destroyed, which closes
        // them, before the summary message is shown.
        auto wait = ShowWait(owner, QStringLiteral("Importing global(s) from ") + fileName, QStringLiteral("node(s)"));
        QFile file(fileName);
        Open(file, QIODevice::ReadOnly);
        wait->TrackFile(&file);
        // The layout is read from the confirm dialog after it has closed, and ImportGlobals reads
        // the file in that layout.
        result = ImportGlobals(session, file, confirm.Layout(), wait->Progress());
        if (!result.Cancelled)
            wait->Finish(result.Nodes);
    }
    // The summary is shown after a cancel too, and describes whatever result holds.
    ShowInformation(GlobalImportDoneMessage(result));
    return true;
}

QString ExportDoneText(qint64 count, const QString &unit, const QString &fileName)
{
    // One arg call fills both trailing placeholders. For example, 12, "node(s)" and "a.gsa" give
    // "Exported 12 node(s) to a.gsa".
    return QStringLiteral("Exported %1 %2 to %3").arg(count).arg(unit, fileName);
}

QStringList GlobalImportFileFilters()
{
    // The import filters accept *.go and offer All Files. The export list below uses *.glo instead
    // and has no All Files entry.
    return {QStringLiteral("Global Data Files (*.gsa *.go *.gbl)"), QStringLiteral("ZWR Files (*.zwr)"),
            QStringLiteral("All Files (*)")};
}

QStringList GlobalExportFileFilters()
{
    return {QStringLiteral("Global Data Files (*.gsa *.glo *.gbl)"), QStringLiteral("ZWR Files (*.zwr)")};
}
