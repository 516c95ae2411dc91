// osk get ROUTINE: the routine's text as the routine editor loads it (lines
// split at any line break, no empty last line), each line ended by LF.
// osk put ROUTINE FILE [--dir DIR] [--replace]: saves a local file as the
// routine, in the routine's own source directory or in DIR (one of the
// server's routine source directories), through the editor's save
// (temporary file renamed into place, empty lines stored as one blank; a CR
// that ends a line of the local file is dropped, every other byte kept).
// The file is UTF-8 text, converted to the server's encoding as the session
// says (unchanged on a server in UTF-8 mode); a line that cannot be
// converted stops the command before anything is written, unless --replace
// asks for the converter's "?" in its place.

#include "tools/oskcommand.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

int RunGet(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: osk get ROUTINE\n", stderr);
        return 2;
    }
    const QByteArray name = StripRoutineTypeSuffix(args[0].toUtf8());
    if (!IsServerRoutineName(name)) {
        std::fprintf(stderr, "\"%s\" is not valid routine name.\n", name.constData());
        return 1;
    }
    const std::optional<QByteArray> text = ReadExistingRoutineText(ctx.session(), name);
    if (!text) {
        std::fprintf(stderr, "\"%s\" does not exist on server.\n", name.constData());
        return 1;
    }
    // The text as the editor loads it, each line ended by LF: the file's
    // bytes, with a line end added after a last line that has none.
    QByteArray out;
    try {
        out = ServerToLocalChecked(*text);
    } catch (const ETextConversion &e) {
        std::fprintf(stderr, "Routine %s, %s\n", name.constData(), e.what());
        return 1;
    }
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return std::ferror(stdout) ? 1 : 0;
}

// The server's routine source directory `given` names (as the Save dialog
// offers them), or empty after printing the list when it names none.
QByteArray SourceDirectoryNamed(TOskConnect &session, const QByteArray &given)
{
    QByteArray wanted = given;
    if (wanted.startsWith('/'))
        wanted = QDir::cleanPath(QString::fromUtf8(wanted)).toUtf8();
    if (!wanted.endsWith('/'))
        wanted += '/';
    const QList<QByteArray> dirs = ListSourceDirectories(session);
    if (dirs.contains(wanted))
        return wanted;
    QByteArray text = "\"" + given + "\" is not a routine source directory of the server. Choose one of:\n";
    for (const QByteArray &d : dirs)
        text += "  " + d + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    return QByteArray();
}

int RunPut(OskContext &ctx, const QStringList &args)
{
    QStringList rest;
    QByteArray directory;
    bool dirGiven = false;
    TUnconvertible unconvertible = TUnconvertible::Refuse;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size()) {
            directory = args[++i].toUtf8();
            dirGiven = true;
        } else if (args[i] == QLatin1String("--replace")) {
            unconvertible = TUnconvertible::Replace;
        } else {
            rest.append(args[i]);
        }
    }
    if (rest.size() != 2 || (dirGiven && directory.isEmpty())) {
        std::fputs("usage: osk put ROUTINE FILE [--dir DIR] [--replace]\n", stderr);
        return 2;
    }
    const QByteArray name = StripRoutineTypeSuffix(rest[0].toUtf8());
    if (!IsServerRoutineName(name)) {
        std::fprintf(stderr, "\"%s\" is not valid routine name.\n", name.constData());
        return 1;
    }
    const std::unique_ptr<QIODevice> file = OpenInputFile(rest[1]);
    if (!file->isOpen()) {
        std::fprintf(stderr, "cannot read %s: %s\n", rest[1].toUtf8().constData(),
                     file->errorString().toUtf8().constData());
        return 1;
    }
    // A local text file may end its lines with CR LF: the CR before each LF
    // goes; every other byte (a CR inside a line, NUL, bytes above 127) stays.
    QList<QByteArray> lines = SplitRoutineText(file->readAll());
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);

    TOskConnect &session = ctx.session();
    // The whole text in the server's encoding before anything is sent: the
    // line numbers of an error are the file's.
    QList<QByteArray> serverLines;
    try {
        serverLines = SplitRoutineText(LocalToServerChecked(RoutineFileBytes(lines), unconvertible));
    } catch (const ETextConversion &e) {
        std::fprintf(stderr,
                     "%s, %s.\nNothing was written; \"--replace\" stores \"?\" for what the encoding cannot hold.\n",
                     rest[1].toUtf8().constData(), e.what());
        return 1;
    }
    if (!dirGiven) {
        directory = GetRoutineDirectory(session, name);
        if (directory.isEmpty()) {
            std::fprintf(stderr, "\"%s\" has no source directory on the server; give one with --dir.\n",
                         name.constData());
            return 1;
        }
    } else {
        CheckLiteralPath(directory);
        directory = SourceDirectoryNamed(session, directory);
        if (directory.isEmpty())
            return 1;
    }
    CheckLiteralPath(directory);
    const QByteArray path = LocalToServerChecked(RoutineServerFileName(directory, name));
    const QByteArray stamp = WriteRoutineFile(session, name, path, serverLines);
    std::fprintf(stdout, "%s%s %s\n", directory.constData(), RoutineFileName(name).constData(), stamp.constData());
    return std::ferror(stdout) ? 1 : 0;
}

const OskCommandRegistrar getCommand{OskCommand{
    "get", "get ROUTINE", "print a routine's text as the editor loads it", RunGet,
    "Example:\n"
    "  osk get DEMO > DEMO.m"}};
const OskCommandRegistrar putCommand{OskCommand{
    "put", "put ROUTINE FILE [--dir DIR] [--replace]",
    "save a local file as the routine (its own directory, or DIR)", RunPut,
    "DIR must be one of the server's routine source directories.\n"
    "\n"
    "FILE is read as UTF-8 text. A server in UTF-8 mode stores its bytes\n"
    "unchanged. A server in M mode gets the text in the profile's encoding\n"
    "(without --profile: Ansi, the system's code page, which is Windows-1252\n"
    "under a UTF-8 locale). A FILE that is not valid UTF-8, or that holds a\n"
    "character the encoding lacks, is refused with the line named and nothing\n"
    "is written, unless --replace asks for \"?\" in place of each such character.\n"
    "\n"
    "Options:\n"
    "  --dir DIR           the server's routine source directory to save into\n"
    "                      (default: the routine's own)\n"
    "  --replace           store \"?\" for each character the encoding cannot hold\n"
    "\n"
    "Example:\n"
    "  osk put DEMO - < DEMO.m"}};

}  // namespace
