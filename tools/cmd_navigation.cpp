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

int RunDefinition(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: osk definition REF\n", stderr);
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
    Print(target.Routine + ' ' + QByteArray::number(target.Line) + ": " + target.Text + '\n');
    return std::ferror(stdout) ? 1 : 0;
}

int RunReferences(OskContext &ctx, const QStringList &args)
{
    QStringList rest;
    QByteArray mask = "*";
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mask") && i + 1 < args.size())
            mask = args[++i].toUtf8();
        else
            rest.append(args[i]);
    }
    if (rest.size() != 1) {
        std::fputs("usage: osk references REF [--mask MASK]\n", stderr);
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
    FindReferences(ctx.session(), *reference, [&count](const TReferenceHit &hit) {
        Print(ReferenceHitLine(hit).toUtf8() + '\n');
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
    "definition", "definition REF", "print the line an entry reference (LABEL+N^ROUTINE) leads to",
    RunDefinition}};
const OskCommandRegistrar referencesCommand{OskCommand{
    "references", "references REF [--mask MASK]",
    "list the lines of the server's routines that call LABEL^ROUTINE", RunReferences}};

}  // namespace
