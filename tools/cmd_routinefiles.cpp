// osk get ROUTINE: the routine's text as the routine editor loads it (lines
// split at any line break, no empty last line), each line ended by LF.
// osk put ROUTINE FILE [--dir DIR]: saves a local file as the routine, in
// the routine's own source directory or in DIR, through the editor's save
// (temporary file renamed into place, empty lines stored as one blank; a CR
// that ends a line of the local file is dropped, every other byte kept).

#include "tools/oskcommand.h"

#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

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
    QByteArray out = ServerToLocal(*text);
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return std::ferror(stdout) ? 1 : 0;
}

int RunPut(OskContext &ctx, const QStringList &args)
{
    QStringList rest;
    QByteArray directory;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            directory = args[++i].toUtf8();
        else
            rest.append(args[i]);
    }
    if (rest.size() != 2) {
        std::fputs("usage: osk put ROUTINE FILE [--dir DIR]\n", stderr);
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
    if (directory.isEmpty()) {
        directory = GetRoutineDirectory(session, name);
        if (directory.isEmpty()) {
            std::fprintf(stderr, "\"%s\" has no source directory on the server; give one with --dir.\n",
                         name.constData());
            return 1;
        }
    } else if (!directory.endsWith('/')) {
        directory += '/';
    }
    CheckLiteralPath(directory);
    const QByteArray stamp = WriteRoutineText(session, name, directory, lines);
    std::fprintf(stdout, "%s%s %s\n", directory.constData(), RoutineFileName(name).constData(), stamp.constData());
    return std::ferror(stdout) ? 1 : 0;
}

const OskCommandRegistrar getCommand{OskCommand{
    "get", "get ROUTINE", "print a routine's text as the editor loads it", RunGet}};
const OskCommandRegistrar putCommand{OskCommand{
    "put", "put ROUTINE FILE [--dir DIR]",
    "save a local file as the routine (its own directory, or DIR)", RunPut}};

}  // namespace
