// osk search TEXT [--mask MASK] [--regex] [--case] [--word] [--type INT|MAC|INC|ALL]:
// Search in Files from the command line, through the editor's own search
// (SearchRoutines): the same "Searching for" line, the same hit lines
// ("File NAME.TYPE, line N: text") and the same totals. Exit status 0 with
// hits, 1 with none, 2 when the search failed ("Search error: ...").

#include "tools/oskcommand.h"

#include "routine-core/searchfiles.h"
#include "session/oskconnect.h"

#include <cstdio>

namespace {

const char kUsage[] = "usage: osk search TEXT [--mask MASK] [--regex] [--case] [--word] [--type INT|MAC|INC|ALL]\n";

void PrintLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

int RunSearch(OskContext &ctx, const QStringList &args)
{
    TRoutineSearch search;
    search.Mask = QStringLiteral("*");
    QString type = QStringLiteral("INT");
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--mask") && i + 1 < args.size())
            search.Mask = args[++i].trimmed();
        else if (a == QLatin1String("--type") && i + 1 < args.size())
            type = args[++i].toUpper();
        else if (a == QLatin1String("--regex"))
            search.RegularExpression = true;
        else if (a == QLatin1String("--case"))
            search.CaseSensitive = true;
        else if (a == QLatin1String("--word"))
            search.WholeWords = true;
        else
            rest.append(a);
    }
    // The type box's entries: INT, MAC, INC, (MAC & INC,) ALL Types.
    const int index = type == QLatin1String("INT")   ? 0
                      : type == QLatin1String("MAC") ? 1
                      : type == QLatin1String("INC") ? 2
                      : type == QLatin1String("ALL") ? 4
                                                     : -1;
    if (rest.size() != 1 || index < 0 || search.Mask.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    search.Text = rest[0];
    if (search.Text.trimmed().isEmpty()) {
        std::fputs("The search string cannot be blank.\n", stderr);
        return 2;
    }
    search.Types = SearchTypesForIndex(index);

    TOskConnect &session = ctx.session();
    PrintLine(SearchingLine(search.Text, search.Mask, search.Types));
    try {
        const TRoutineSearchTotals totals = SearchRoutines(session, search, PrintLine);
        PrintLine(SearchTotalsLine(totals.Occurrences, totals.Routines));
        std::fflush(stdout);
        return totals.Occurrences > 0 ? 0 : 1;
    } catch (const std::exception &error) {
        PrintLine(QStringLiteral("Search error: ") + QString::fromUtf8(error.what()));
        std::fflush(stdout);
        return 2;
    }
}

const OskCommandRegistrar searchCommand{OskCommand{
    "search", "search TEXT [--mask MASK] [--regex] [--case] [--word] [--type INT|MAC|INC|ALL]",
    "search the routines' text as Search in Files does (exit 0 with hits, 1 with none)", RunSearch}};

}  // namespace
