// osk routines [MASK] [--format text|json]: the routine names the routine
// list shows for MASK (default "*"), one per line (or one JSON object each),
// listed with the same M texts and batches.
// osk cat ROUTINE: the source text of a routine (ROUTINE may carry a type
// suffix such as .INT), read from its file in its source directory.

#include "tools/oskcommand.h"

#include "highlighter/terminalcolours.h"
#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <cstdio>
#include <unistd.h>

namespace {

void Write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

int RunRoutines(OskContext &ctx, const QStringList &given)
{
    QStringList args = given;
    OskFormat format;
    if (!TakeFormatOption(args, format))
        return 2;
    if (args.size() > 1) {
        std::fputs("usage: osk routines [MASK] [--format text|json]\n", stderr);
        return 2;
    }
    const QByteArray mask = args.isEmpty() ? QByteArray("*") : LocalToServerChecked(args[0].toUtf8());
    for (const QByteArray &name : ListRoutines(ctx.session(), mask)) {
        if (format == OskFormat::Json)
            PrintJsonLine(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(ServerToLocal(name))}});
        else
            Write(ServerToLocal(name) + '\n');
    }
    return std::ferror(stdout) ? 1 : 0;
}

int RunCat(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: osk cat ROUTINE\n", stderr);
        return 2;
    }
    const QByteArray name = StripRoutineTypeSuffix(args[0].toUtf8());
    if (!IsValidRoutineName(name)) {
        std::fprintf(stderr, "\"%s\" is not valid routine name.\n", args[0].toUtf8().constData());
        return 1;
    }
    try {
        const QByteArray text = ServerToLocalChecked(ReadRoutineText(ctx.session(), name));
        // On a terminal the source is shown in the M highlighter's colours,
        // unless NO_COLOR or TERM=dumb turn them off.
        if (OskColourWanted(STDOUT_FILENO))
            Write(QByteArray::fromStdString(AnsiColourText(std::string_view(text.constData(), std::size_t(text.size())))));
        else
            Write(text);
    } catch (const EBadRoutineArgument &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const ETextConversion &e) {
        std::fprintf(stderr, "Routine %s, %s\n", name.constData(), e.what());
        return 1;
    }
    return std::ferror(stdout) ? 1 : 0;
}

const OskCommandRegistrar routinesCommand{OskCommand{
    "routines", "routines [MASK] [--format text|json]",
    "list the routines matching MASK (* and ?, several separated by , or ;)", RunRoutines,
    "Options:\n"
    "  --format text|json  text (the default): one name a line; json: one object a\n"
    "                      routine with \"name\"\n"
    "\n"
    "Example:\n"
    "  osk routines 'A*;%DEM*' --format json"}};
const OskCommandRegistrar catCommand{OskCommand{
    "cat", "cat ROUTINE", "print the source text of a routine", RunCat,
    "Example:\n"
    "  osk cat DEMO | less -R"}};

}  // namespace
