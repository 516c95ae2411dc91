// Both take --format json: one JSON object a line in place of the text.
// osk definition REF: the line an entry reference (LABEL+N^ROUTINE,
// $$LABEL^ROUTINE, ^ROUTINE) leads to, as "ROUTINE LINE: text"; exit 1 with
// a message naming the missing part when it does not resolve.
// osk references REF [--mask MASK]: the lines of the server's routines that
// call the entry, as the Search page lists them; exit 0 with hits, 1 with a
// line to standard error without (and, as definition, for a reference that
// names no routine).

#include "tools/oskcommand.h"

#include "navigation/entryreference.h"
#include "navigation/references.h"
#include "session/textconv.h"

#include <cstdio>

namespace {

void Print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
}

std::optional<TEntryReference> ReferenceArgument(const QString &arg)
{
    const auto reference = ParseEntryReference(arg.toUtf8());
    if (!reference)
        std::fprintf(stderr, "\"%s\" is not an entry reference (LABEL+N^ROUTINE).\n", arg.toUtf8().constData());
    return reference;
}

QJsonObject JsonLine(const QByteArray &routine, int line, const QByteArray &text)
{
    return QJsonObject{{QStringLiteral("routine"), QString::fromUtf8(routine)},
                       {QStringLiteral("line"), line},
                       {QStringLiteral("text"), QString::fromUtf8(text)}};
}

int RunDefinition(OskContext &ctx, const QStringList &given)
{
    QStringList args = given;
    OskFormat format;
    if (!TakeFormatOption(args, format))
        return 2;
    if (args.size() != 1) {
        std::fputs("usage: osk definition REF [--format text|json]\n", stderr);
        return 2;
    }
    const auto reference = ReferenceArgument(args[0]);
    if (!reference)
        return 2;
    TEntryTarget target;
    if (reference->Routine.isEmpty()) {
        target.Missing = TMissingPart::Routine;  // nowhere to stay on the command line
    } else {
        target = ResolveOnServer(ctx.session(), *reference, QByteArray(), {});
    }
    if (!target.Resolved()) {
        std::fprintf(stderr, "%s\n", UnresolvedMessage(*reference, target).toUtf8().constData());
        return 1;
    }
    if (format == OskFormat::Json)
        PrintJsonLine(JsonLine(target.Routine, target.Line, target.Text));
    else
        Print(target.Routine + ' ' + QByteArray::number(target.Line) + ": " + target.Text + '\n');
    return std::ferror(stdout) ? 1 : 0;
}

int RunReferences(OskContext &ctx, const QStringList &given)
{
    QStringList args = given;
    OskFormat format;
    if (!TakeFormatOption(args, format))
        return 2;
    QStringList rest;
    QByteArray mask = "*";
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mask") && i + 1 < args.size())
            mask = args[++i].toUtf8();
        else
            rest.append(args[i]);
    }
    if (rest.size() != 1) {
        std::fputs("usage: osk references REF [--mask MASK] [--format text|json]\n", stderr);
        return 2;
    }
    const auto reference = ReferenceArgument(rest[0]);
    if (!reference)
        return 2;
    if (reference->Routine.isEmpty()) {
        TEntryTarget nowhere;
        nowhere.Missing = TMissingPart::Routine;
        std::fprintf(stderr, "%s\n", UnresolvedMessage(*reference, nowhere).toUtf8().constData());
        return 1;  // as osk definition says it of the same reference
    }
    int count = 0;
    FindReferences(ctx.session(), *reference, [&count, format](const TReferenceHit &hit) {
        if (format == OskFormat::Json) {
            QJsonObject line = JsonLine(ServerToLocal(hit.Routine), hit.Line, ServerToLocal(hit.Text));
            line.insert(QStringLiteral("type"), QLatin1String(kReferenceRoutineType));
            PrintJsonLine(line);
        } else {
            Print(ReferenceHitLine(hit).toUtf8() + '\n');
        }
        std::fflush(stdout);
        ++count;
        return true;
    }, mask);
    if (std::ferror(stdout))
        return 1;
    if (count == 0) {
        std::fprintf(stderr, "No line of the routines matching \"%s\" calls %s.\n", mask.constData(),
                     rest[0].toUtf8().constData());
        return 1;
    }
    return 0;
}

const OskCommandRegistrar definitionCommand{OskCommand{
    "definition", "definition REF [--format text|json]", "print the line an entry reference (LABEL+N^ROUTINE) leads to",
    RunDefinition,
    "Options:\n"
    "  --format text|json  text (the default): \"ROUTINE LINE: text\"; json: one\n"
    "                      object with \"routine\", \"line\" and \"text\"\n"
    "\n"
    "Example:\n"
    "  osk definition '$$TOTAL^DEMO'"}};
const OskCommandRegistrar referencesCommand{OskCommand{
    "references", "references REF [--mask MASK] [--format text|json]",
    "list the lines of the server's routines that call LABEL^ROUTINE", RunReferences,
    "Options:\n"
    "  --mask MASK         only the routines matching MASK (* and ?, several\n"
    "                      separated by , or ;; default *)\n"
    "  --format text|json  text (the default): \"File NAME.INT, line N: text\" a hit;\n"
    "                      json: one object a hit with \"routine\", \"type\", \"line\"\n"
    "                      and \"text\"\n"
    "\n"
    "Example:\n"
    "  osk references TOTAL^DEMO --mask 'C*'"}};

}  // namespace
