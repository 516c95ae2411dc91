/*
 * Moves routines between a routine transfer file and the server: it lists a file's entries,
 * imports them, and exports server routines into a new file. An import first writes every selected
 * INT entry into a server directory, then compiles each selected name if asked, so the compile
 * pass also sees routines whose writes were skipped. Both import and export check for a cancel
 * before each step and return the partial result they have counted so far. Export gets its routine
 * text through a reader callback, and ServerRoutineReader supplies one that reads from the
 * session.
 */
#include "transfer/routinetransfer.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "transfer/routinenames.h"
#include "transfer/sessionhelpers.h"
#include "transfer/transferm.h"
#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "routine-core/routinequeries.h"
#include "session/textconv.h"

#include <QIODevice>

// Every entry is listed in file order whatever its type, so a name can appear more than once.
TRoutineListing ListRoutineFile(QIODevice &file)
{
    TRoutineListing listing;
    TRoutineFileReader reader(file);
    TRoutineEntry entry;
    while (reader.NextEntry(entry)) {
        if (TransferRoutineNameValid(entry.Name))
            listing.Names.append(entry.Name);
        else
            listing.Invalid.append(entry.Name);
    }
    return listing;
}

// An empty result means the compile succeeded; ImportRoutines relies on that.
QByteArray CompileRoutineFile(TOskConnect &session, const QByteArray &dir, const QByteArray &name)
{
    if (!TransferRoutineNameValid(name))
        throw ETransferError("Invalid routine name: " + name.toStdString());
    QByteArray output;
    try {
        // The directory is sent in local encoding, and the compiler's text arrives in pieces
        // through the callback.
        CompileRoutine(session, name, ServerToLocal(dir), [&output](const QByteArray &text) { output += text; });
    } catch (const std::runtime_error &e) {
        // A routine that could not be linked (its file was never written):
        // the import goes on, and the memo shows why.
        if (!session.Active())
            throw;
        // Puts the error on its own line, e.g. "x" becomes "x\n" followed by the message.
        if (!output.isEmpty() && !output.endsWith('\n'))
            output += '\n';
        output += LocalToServer(QByteArray(e.what())) + '\n';
    }
    return output;
}

TRoutineImportResult ImportRoutines(TOskConnect &session, QIODevice &file, const TRoutineImportOptions &options,
                                    const TTransferProgress &progress)
{
    const QByteArray &dir = options.Directory;
    // "/home/r" is refused and "/home/r/" accepted; a newline or NUL anywhere is refused as well.
    if (!dir.startsWith('/') || !dir.endsWith('/') || dir.contains('\n') || dir.contains('\0'))
        throw ETransferError("No target directory: choose a server directory (a path ending with \"/\").");
    if (dir.contains('$'))
        throw ETransferError("The directory \"" + dir.toStdString()
                             + "\" holds the character \"$\", which GT.M would expand in a file name; "
                               "choose a directory without it.");

    TRoutineImportResult result;
    // Each text is kept in the result and also passed to OnMemo when that is set.
    auto memo = [&](const QByteArray &text) {
        result.Memo.append(text);
        if (options.OnMemo)
            options.OnMemo(text);
    };
    // Records the cancel in the memo and sets Interrupted, so the caller can tell a cancel from a
    // finished run.
    auto interrupted = [&] {
        if (!progress.IsCancelled())
            return false;
        memo("Routine import interrupted.");
        result.Interrupted = true;
        return true;
    };

    TRoutineFileReader reader(file);
    TRoutineEntry entry;
    qint64 done = 0;
    for (;;) {
        if (interrupted())
            return result;
        if (!reader.NextEntry(entry))
            break;
        // Only INT entries are written; a name must be both selected and valid.
        if (entry.Type != "INT")
            continue;
        if (!options.Selected.contains(entry.Name) || !TransferRoutineNameValid(entry.Name))
            continue;
        progress.Report(entry.Name, done);
        // The existence check costs one request, whatever follows.
        const bool exists = RoutineExists(session, entry.Name);
        ++result.Requests;
        if (exists) {
            if (options.Overwrite == TOverwrite::None) {
                result.Skipped.append(entry.Name);
                continue;
            }
            if (options.Overwrite == TOverwrite::Ask) {
                // With no Ask callback, the answer counts as No, so the routine is skipped.
                const TOverwriteAnswer answer = options.Ask ? options.Ask(entry.Name) : TOverwriteAnswer::No;
                if (answer == TOverwriteAnswer::No) {
                    result.Skipped.append(entry.Name);
                    continue;
                }
                // A cancel from Ask returns without compiling, and Interrupted stays false.
                if (answer == TOverwriteAnswer::Cancel) {
                    memo("All done.");
                    return result;
                }
            }
        }
        // Checked again after the server query and any question, so a cancel given meanwhile
        // writes nothing.
        if (interrupted())
            return result;
        // The one safe write of routine files: a temporary file renamed into
        // place, so a failure or a killed job never leaves a part.
        WriteRoutineFile(session, entry.Name, RoutineServerFileName(dir, entry.Name), entry.Lines);
        result.Requests += WriteRequestCount(entry.Lines);
        result.Written.append(entry.Name);
        if (options.OnWritten)
            options.OnWritten(entry.Name);
        // The progress position counts written routines only; skipped ones leave it unchanged.
        ++done;
    }

    if (options.Compile) {
        for (const QByteArray &item : options.Selected) {
            if (interrupted())
                return result;
            // Selected items pass through SplitRoutineHeader, so the compile uses the bare name.
            const QByteArray name = SplitRoutineHeader(item).Name;
            if (!TransferRoutineNameValid(name))
                continue;
            progress.Report(name, done);
            const QByteArray output = CompileRoutineFile(session, dir, name);
            // Each compile is counted as four requests.
            result.Requests += 4;
            if (output.isEmpty()) {
                memo("Routine " + name + " compiled successfully.");
                result.Compiled.append(name);
            } else {
                memo(output);
                result.Failed.append(name);
            }
        }
    }
    memo("All done.");
    return result;
}

TRoutineTextReader ServerRoutineReader(TOskConnect &session)
{
    // The session is captured by reference and must outlive the reader. The type argument is
    // ignored.
    return [&session](const QByteArray &name, const QByteArray &, QByteArray &stamp, QList<QByteArray> &lines) {
        // The transfer file holds the server's bytes: the source is read
        // without conversion, since a conversion there and back would turn a
        // byte the encoding gives no character into "?".
        struct TServerBytes {
            const bool passThrough = PassThroughText();
            TServerBytes() { SetPassThroughText(true); }
            // Restores the earlier pass-through setting even when ReadRoutineSource throws.
            ~TServerBytes() { SetPassThroughText(passThrough); }
        };
        TRoutineText text;
        {
            const TServerBytes asTheyAre;
            text = ReadRoutineSource(session, name, {});
        }
        // An empty Location means the routine was not found.
        if (text.Location.isEmpty())
            return false;
        lines = text.Lines;
        // An empty stamp leaves the caller's value as it was, and ExportRoutines reuses that value
        // from the previous routine.
        if (!text.Stamp.isEmpty())
            stamp = text.Stamp;
        return true;
    };
}

TTransferResult ExportRoutines(TOskConnect &session, QIODevice &file, const QList<QByteArray> &selection,
                               const TRoutineExportOptions &options, const TRoutineTextReader &read,
                               const TTransferProgress &progress)
{
    TTransferResult result;
    TRoutineFileWriter writer(file, options.Format);
    QByteArray line2 = options.Header;
    QByteArray header = options.Header;
    if (options.Format == TRoutineFormat::Cache) {
        if (header.isEmpty())
            header = CacheDefaultHeader(int(selection.size()), options.NameSpace);
        session.Execute(TransferM::LoadTime());
        line2 = session.Evaluate(TransferM::RoutineOutputDateLine());
        result.Requests += 2;
    }
    writer.WriteHeader(RoutineExportLine1(options.Format, options.Now, header), line2);

    QByteArray stamp;
    for (const QByteArray &raw : selection) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            // Returns before Finish, so the file is left without its closing part.
            return result;
        }
        const QByteArray entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype dot = entry.indexOf('.');
        const QByteArray name = dot < 0 ? entry : entry.left(dot);
        // "abc.mac.x" gives type "MAC", a bare "abc" gives "INT", and "abc." gives an empty type
        // that becomes "INT" below.
        QByteArray type = dot < 0 ? QByteArray("INT") : entry.mid(dot + 1).split('.').value(0).toUpper();
        if (type.isEmpty())
            type = "INT";
        if (!TransferRoutineNameValid(name))
            throw ETransferError("Invalid routine name: " + name.toStdString());
        progress.Report(name, result.Nodes);
        QList<QByteArray> lines;
        if (!read(name, type, stamp, lines))
            throw ETransferError("Routine " + name.toStdString() + " was not found on the server.");
        writer.WriteEntry(name, type, stamp, lines);
        ++result.Nodes;
    }
    writer.Finish();
    return result;
}

QList<QByteArray> ListServerRoutines(TOskConnect &session, const QByteArray &mask)
{
    QList<QByteArray> names;
    // Duplicates are dropped, and each name stays at the place it first appeared.
    for (const QByteArray &name : ListRoutines(session, mask)) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}
