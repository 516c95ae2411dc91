// osk export-routines FILE MASK... [--format ansi|msm|cache] [--header TEXT]
// osk import-routines FILE --dir DIR [--overwrite all|none] [--compile]
// osk export-globals FILE NAME... [--layout 5S|6S|5V|6V|zwr] [--header TEXT]
// osk import-globals FILE [--layout 5S|6S|5V|6V|zwr]
//
// Routine and global transfer files on the local disk, moved to and from the
// server. Masks and names are given in UTF-8 and converted to the server's
// encoding; a progress line goes to standard error during long runs. An
// export to a regular file writes a temporary file renamed over FILE when
// complete, so a failed export leaves FILE as it was; a FIFO or a device is
// written in place and stays what it is. FILE "-" is standard input or
// output. A ZWR file is recognised on import by its first lines; the other
// layouts default to 5V.

#include "tools/oskcommand.h"

#include "session/oskconnect.h"
#include "session/textconv.h"
#include "transfer/core/exporttarget.h"
#include "transfer/core/zwrfile.h"
#include "transfer/globaltransfer.h"
#include "transfer/routinetransfer.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

void Out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

void Err(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int Usage(const char *text)
{
    Err(QByteArray("usage: osk ") + text + "\n");
    return 2;
}

// A progress line on standard error, only when it is a terminal (and no
// --quiet): redrawn in place at most a few times a second, kept short enough
// for one row, and wiped before anything else is written there.
class TProgressLine {
public:
    explicit TProgressLine(QByteArray verb) : m_verb(std::move(verb)), m_wanted(OskProgressWanted())
    {
        m_clock.start();
    }
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine &) = delete;
    TProgressLine &operator=(const TProgressLine &) = delete;

    // Blanks the line and puts the cursor back at its start.
    void Clear()
    {
        if (m_width == 0)
            return;
        Err("\r" + QByteArray(m_width, ' ') + "\r");
        m_width = 0;
    }
    TTransferProgress Callbacks()
    {
        TTransferProgress p;
        if (!m_wanted)
            return p;
        p.Step = [this](const QByteArray &item, qint64 done) {
            if (m_clock.elapsed() < 250)
                return;
            m_clock.restart();
            const QByteArray text = m_verb + " " + QByteArray::number(done) + " done, at "
                                    + QString::fromUtf8(ServerToLocal(item)).left(32).toUtf8();
            Err("\r" + text + QByteArray(std::max<qsizetype>(0, m_width - text.size()), ' '));
            m_width = std::max(m_width, text.size());
        };
        return p;
    }

private:
    QByteArray m_verb;
    bool m_wanted;
    QElapsedTimer m_clock;
    qsizetype m_width = 0;  // the widest text drawn on the line
};

struct TArgs {
    QStringList positional;
    QMap<QString, QString> values;
    QStringList flags;
};

// Splits arguments into positional ones, "--name VALUE" options (those in
// `withValue`) and "--flag" switches (those in `switches`); false on anything else.
bool ParseArgs(const QStringList &args, const QStringList &withValue, const QStringList &switches, TArgs &out)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (withValue.contains(a)) {
            if (i + 1 >= args.size())
                return false;
            out.values[a] = args[++i];
        } else if (switches.contains(a)) {
            out.flags << a;
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            out.positional << a;
        }
    }
    return true;
}

// The file to import from ("-": standard input), or null after saying why it
// cannot be opened.
std::unique_ptr<QIODevice> OpenImportFile(const QString &path)
{
    std::unique_ptr<QIODevice> file = OpenInputFile(path);
    if (file->isOpen())
        return file;
    Err("Cannot open " + path.toUtf8() + ": " + file->errorString().toUtf8() + "\n");
    return nullptr;
}

const char kExportRoutines[] = "export-routines FILE MASK... [--format ansi|msm|cache] [--header TEXT]";
const char kImportRoutines[] = "import-routines FILE --dir DIR [--overwrite all|none] [--compile]";
const char kExportGlobals[] = "export-globals FILE NAME... [--layout 5S|6S|5V|6V|zwr] [--header TEXT]";
const char kImportGlobals[] = "import-globals FILE [--layout 5S|6S|5V|6V|zwr]";

// Runs `write` into the export target `path` (a regular file through a
// temporary file renamed over it when `write` is done, a FIFO or a device in
// place); "-" writes to standard output as the export goes.
template <class F>
TTransferResult WriteWholeFile(const QString &path, F &&write)
{
    if (IsStandardStream(path)) {
        std::fflush(stdout);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            throw ETransferError("Cannot write to standard output: " + out.errorString().toStdString());
        const TTransferResult result = write(out);
        if (!out.flush())
            throw ETransferError("Cannot write to standard output: " + out.errorString().toStdString());
        return result;
    }
    TExportTarget target(path);
    const TTransferResult result = write(target.Device());
    target.Commit();
    return result;
}

int RunExportRoutines(OskContext &context, const QStringList &args)
{
    TArgs a;
    if (!ParseArgs(args, {"--format", "--header"}, {}, a) || a.positional.size() < 2)
        return Usage(kExportRoutines);
    TRoutineExportOptions options;
    if (!ParseRoutineFormat(a.values.value("--format", "ANSI"), options.Format))
        return Usage(kExportRoutines);
    options.Header = LocalToServer(a.values.value("--header").toUtf8());
    TOskConnect &session = context.session();
    options.NameSpace = session.NameSpace();
    QList<QByteArray> names;
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        for (const QByteArray &name : ListServerRoutines(session, LocalToServer(a.positional[i].toUtf8())))
            if (!names.contains(name))
                names.append(name);
    }
    if (names.isEmpty()) {
        Err("No routine matches.\n");
        return 1;
    }
    TProgressLine line("Exporting routines:");
    const TTransferResult r = WriteWholeFile(a.positional[0], [&](QIODevice &file) {
        return ExportRoutines(session, file, names, options, ServerRoutineReader(session), line.Callbacks());
    });
    line.Clear();
    OskInform("Exported " + QByteArray::number(r.Nodes) + " routine(s) to " + a.positional[0].toUtf8() + "\n");
    return 0;
}

int RunImportRoutines(OskContext &context, const QStringList &args)
{
    TArgs a;
    if (!ParseArgs(args, {"--dir", "--overwrite"}, {"--compile"}, a) || a.positional.size() != 1 ||
        !a.values.contains("--dir"))
        return Usage(kImportRoutines);
    TRoutineImportOptions options;
    const QString overwrite = a.values.value("--overwrite", "all");
    if (overwrite == QLatin1String("all"))
        options.Overwrite = TOverwrite::All;
    else if (overwrite == QLatin1String("none"))
        options.Overwrite = TOverwrite::None;
    else
        return Usage(kImportRoutines);
    options.Compile = a.flags.contains("--compile");
    options.Directory = LocalToServer(a.values.value("--dir").toUtf8());
    if (!options.Directory.endsWith('/'))
        options.Directory += '/';

    const std::unique_ptr<QIODevice> file = OpenImportFile(a.positional[0]);
    if (!file)
        return 1;
    const TRoutineListing listing = ListRoutineFile(*file);
    if (listing.Names.isEmpty() && listing.Invalid.isEmpty()) {
        Err("No routine in " + a.positional[0].toUtf8() + ": it is no routine transfer file, or an empty one.\n");
        return 1;
    }
    for (const QByteArray &bad : listing.Invalid)
        Err("Routine \"" + ServerToLocal(bad) + "\" is invalid name.\n");
    options.Selected = listing.Names;
    file->seek(0);
    TOskConnect &session = context.session();
    // The routines written so far, said when a later write stops the import
    // (a full disk): they stay on the server.
    QList<QByteArray> written;
    options.OnWritten = [&written](const QByteArray &name) { written.append(name); };
    TRoutineImportResult r;
    try {
        TProgressLine line("Importing routines:");
        r = ImportRoutines(session, *file, options, line.Callbacks());
    } catch (const std::exception &) {
        std::fflush(stdout);
        Err(written.isEmpty() ? QByteArray("No routine was written before the import stopped.\n")
                              : "Written before the import stopped: " + ServerToLocal(written.join(", ")) + ".\n");
        throw;
    }
    const qsizetype refused = listing.Invalid.size();
    const bool ok = refused == 0 && r.Failed.isEmpty() && !r.Interrupted;
    for (const QByteArray &memo : r.Memo) {
        if (memo == "All done." && !ok)
            continue;  // said only of an import that did all it was given
        QByteArray text = ServerToLocal(memo);
        if (!text.endsWith('\n'))
            text += '\n';
        Out(text);
    }
    std::fflush(stdout);
    // The counts are a message after a whole import, and part of the error
    // after one that left something undone.
    const QByteArray counts = "Routines: " + QByteArray::number(r.Written.size()) + " written, "
                              + QByteArray::number(r.Skipped.size()) + " skipped, " + QByteArray::number(refused)
                              + " refused, " + QByteArray::number(r.Failed.size()) + " failed.\n";
    if (ok)
        OskInform(counts);
    else
        Err(counts);
    if (!r.Failed.isEmpty())
        Err("Did not compile: " + ServerToLocal(r.Failed.join(", ")) + ".\n");
    return ok ? 0 : 1;
}

bool LayoutOption(const TArgs &a, TGlobalLayout &layout)
{
    layout = TGlobalLayout::CacheVariable;
    return !a.values.contains("--layout") || ParseGlobalLayout(a.values.value("--layout"), layout);
}

int RunExportGlobals(OskContext &context, const QStringList &args)
{
    TArgs a;
    TGlobalExportOptions options;
    if (!ParseArgs(args, {"--layout", "--header"}, {}, a) || a.positional.size() < 2 || !LayoutOption(a, options.Layout))
        return Usage(kExportGlobals);
    options.Header = LocalToServer(a.values.value("--header").toUtf8());
    TOskConnect &session = context.session();
    QList<QByteArray> names;
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        const QByteArray given = LocalToServer(a.positional[i].toUtf8());
        QList<QByteArray> found;
        if (options.Layout == TGlobalLayout::Zwr && given.contains('(')) {
            // A subtree: checked when the export starts.
            found = {given};
        } else if (given.contains('*') || given.contains('?')) {
            found = ListGlobalNames(session, given);
        } else {
            const QByteArray name = NormalizeGlobalName(given);
            if (name.isEmpty()) {
                Err("Invalid global name: " + a.positional[i].toUtf8() + "\n");
                return 1;
            }
            found = {name};
        }
        for (const QByteArray &name : found)
            if (!names.contains(name))
                names.append(name);
    }
    if (names.isEmpty()) {
        Err("No global matches.\n");
        return 1;
    }
    TProgressLine line("Exporting globals:");
    const TTransferResult r = WriteWholeFile(
        a.positional[0], [&](QIODevice &file) { return ExportGlobals(session, file, names, options, line.Callbacks()); });
    line.Clear();
    OskInform("Exported " + QByteArray::number(r.Nodes) + " node(s) of " + QByteArray::number(r.Globals)
              + " global(s) to " + a.positional[0].toUtf8() + "\n");
    return 0;
}

int RunImportGlobals(OskContext &context, const QStringList &args)
{
    TArgs a;
    TGlobalLayout layout;
    if (!ParseArgs(args, {"--layout"}, {}, a) || a.positional.size() != 1 || !LayoutOption(a, layout))
        return Usage(kImportGlobals);
    const std::unique_ptr<QIODevice> file = OpenImportFile(a.positional[0]);
    if (!file)
        return 1;
    if (!a.values.contains("--layout") && LooksLikeZwrFile(*file))
        layout = TGlobalLayout::Zwr;
    file->seek(0);
    TOskConnect &session = context.session();
    TTransferResult r;
    {
        TProgressLine line("Importing globals:");
        r = ImportGlobals(session, *file, layout, line.Callbacks());
    }
    OskInform("Imported " + QByteArray::number(r.Nodes) + " node(s).\n");
    Out(GlobalImportDoneMessage(r).toUtf8() + "\n");
    return 0;
}

OskCommandRegistrar exportRoutines{OskCommand{"export-routines", kExportRoutines,
                                               "write routines of the server into a routine transfer file",
                                               RunExportRoutines,
    "Options:\n"
    "  --format ansi|msm|cache\n"
    "                      the flavour of the transfer file (default ansi)\n"
    "  --header TEXT       text for the header of the file\n"
    "\n"
    "Example:\n"
    "  osk export-routines demo.rtn 'DEMO*' CALC"}};
OskCommandRegistrar importRoutines{OskCommand{"import-routines", kImportRoutines,
                                               "write the routines of a routine transfer file into a server directory",
                                               RunImportRoutines,
    "Options:\n"
    "  --dir DIR           the server directory the routines are written into\n"
    "  --overwrite all|none\n"
    "                      all (the default) replaces routines that exist, none\n"
    "                      keeps them\n"
    "  --compile           compile each routine written\n"
    "\n"
    "Example:\n"
    "  osk import-routines demo.rtn --dir /srv/m/r/ --compile"}};
OskCommandRegistrar exportGlobals{OskCommand{"export-globals", kExportGlobals,
                                              "write whole globals into a global transfer file", RunExportGlobals,
    "Options:\n"
    "  --layout 5S|6S|5V|6V|zwr\n"
    "                      the file's layout: 5S (Cache stream), 6S (MSM stream),\n"
    "                      5V (Cache variable length, the default), 6V (MSM\n"
    "                      variable length), zwr (GT.M ZWRITE lines; NAME may then\n"
    "                      be a subtree such as '^X(1)')\n"
    "  --header TEXT       text for the header of the file\n"
    "\n"
    "Example:\n"
    "  osk export-globals x.zwr '^X' --layout zwr"}};
OskCommandRegistrar importGlobals{OskCommand{"import-globals", kImportGlobals,
                                              "set the nodes of a global transfer file on the server",
                                              RunImportGlobals,
    "Options:\n"
    "  --layout 5S|6S|5V|6V|zwr\n"
    "                      the file's layout, as export-globals writes it (default:\n"
    "                      zwr when the file looks like one, else 5V)\n"
    "\n"
    "Example:\n"
    "  osk import-globals x.zwr"}};

} // namespace
