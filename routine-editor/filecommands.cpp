#include "routine-editor/filecommands.h"

#include "routine-editor/childform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinehost.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/sourceprinter.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"
#include "transfer/ui/transfercommands.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>

// Import and export: these commands run the file dialogs and bracket the
// transfer commands with the host's timers; the transfer commands run their
// own dialogs.

namespace {

// The window the dialogs of these commands belong to.
QWidget *Owner(TRoutineHost &host) { return host.EditorPages().window(); }

const QStringList kRoutineFileFilters{QStringLiteral("Routine Files (*.rou *.rtn *.rsa *.m)"),
                                      QStringLiteral("All Files (*)")};

enum TFileDialogKind {
    fdOpen,           // the file must exist
    fdSave,           // asks before replacing a file
    fdSaveAskAgain,   // the same, and an empty name asks again
};

// Runs one file dialog of the transfer commands through the message layer and
// returns the trimmed file name, or "" when it was cancelled or left empty.
// Replacing an existing file is asked here, through the message layer, rather
// than by the dialog itself.
QString ChooseTransferFile(QWidget *owner, TFileDialogKind kind, const QString &caption, const QStringList &filters,
                           const QString &defaultSuffix = QString())
{
    const bool save = kind != fdOpen;
    for (;;) {
        QFileDialog dialog(owner, caption);
        dialog.setNameFilters(filters);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(defaultSuffix);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return QString();
        QString name = dialog.selectedFiles().value(0).trimmed();
        if (name.isEmpty()) {
            if (kind == fdSaveAskAgain)
                continue;
            return QString();
        }
        const QFileInfo info(name);
        if (!save) {
            if (info.isFile())
                return name;
            ShowWarning(name + QStringLiteral("\r\nFile not found.\r\nCheck the file name and try again."), caption);
            continue;
        }
        if (info.isDir())
            continue;
        if (!defaultSuffix.isEmpty() && info.suffix().isEmpty())
            name += QLatin1Char('.') + defaultSuffix;
        if (QFileInfo::exists(name)
            && AskConfirmation(name + QStringLiteral(" already exists.\r\nDo you want to replace it?"), mbYes | mbNo,
                               caption) != mbYes)
            continue;
        return name;
    }
}

}  // namespace

void ImportRoutinesFromFile(TRoutineHost &host)
{
    // After a shown wizard the list is reloaded, once the timers are back.
    bool shown = false;
    const auto reload = qScopeGuard([&] {
        if (shown)
            host.StartListLoading();
    });
    TTimerSuspension timers(host);
    const QString fileName = ChooseTransferFile(Owner(host), fdOpen, QStringLiteral("Import Routines From File"), kRoutineFileFilters);
    if (fileName.isEmpty())
        return;
    shown = true;
    ImportRoutinesCommand(Owner(host), host.Session(), fileName);
}

void ImportGlobalsFromFile(TRoutineHost &host)
{
    TTimerSuspension timers(host);
    const QString fileName =
        ChooseTransferFile(Owner(host), fdOpen, QStringLiteral("Open Global Export File"), GlobalImportFileFilters());
    if (fileName.isEmpty())
        return;
    ImportGlobalsCommand(Owner(host), host.Session(), fileName);
}

void ExportRoutinesToFile(TRoutineHost &host)
{
    TTimerSuspension timers(host);
    QList<QByteArray> selection;
    {
        TOpenRoutineForm form(host.Session(), Owner(host));
        if (ExecDialog(form) != QDialog::Accepted)
            return;
        for (const QString &item : SplitCommaText(form.RoutineNameText()))
            selection.append(LocalToServer(item.toUtf8()));
    }
    if (selection.isEmpty())
        return;
    const QString fileName = ChooseTransferFile(Owner(host), fdSaveAskAgain, QStringLiteral("Save Routines to File"),
                                                kRoutineFileFilters, QStringLiteral("rtn"));
    if (fileName.isEmpty())
        return;
    ExportRoutinesCommand(Owner(host), host.Session(), selection, fileName,
                          [&host](const QString &text) { host.ShowStatusText(text); });
}

void ExportGlobalsToFile(TRoutineHost &host)
{
    TTimerSuspension timers(host);
    QList<QByteArray> names;
    if (!SelectGlobals(Owner(host), host.Session(), names))
        return;
    const QString fileName = ChooseTransferFile(Owner(host), fdSave, QStringLiteral("Export Globals to File"),
                                                GlobalExportFileFilters());
    if (fileName.isEmpty())
        return;
    ExportGlobalsCommand(Owner(host), host.Session(), names, fileName,
                         [&host](const QString &text) { host.ShowStatusText(text); });
}

void PrintActiveRoutine(TRoutineHost &host, bool preview)
{
    TChildForm *w = ActiveEditor(host);
    if (!w)
        return;
    TTimerSuspension guard(host);
    TSourcePrinter printer;
    QsciScintilla &editor = w->Editor();
    printer.Font = editor.lexer() ? editor.lexer()->defaultFont() : editor.font();
    const QString title = w->Document().Name() + QLatin1Char('.') + w->Document().Type();
    if (preview)
        printer.Preview(w->Lines(), title);
    else
        printer.Print(w->Lines(), title);
}
