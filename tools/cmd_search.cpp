// osk search TEXT [--mask MASK] [--regex] [--case] [--word] [--type INT|MAC|INC|ALL] [--format text|json]:
// Search in Files from the command line, through the editor's own search
// (SearchRoutines): the hit lines ("File NAME.TYPE, line N: text") on
// standard output, one a line, or one JSON object each; the "Searching for"
// line and the totals are messages on standard error. Exit status 0 with
// hits, 1 with none, 2 when the search failed ("Search error: ...").

#include "tools/oskcommand.h"

#include "routine-core/searchfiles.h"
#include "session/oskconnect.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

const char kSynopsis[] =
    "search TEXT [--mask MASK] [--regex] [--case] [--word] [--type INT|MAC|INC|ALL] [--format text|json]";

void PrintLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

// A hit line as JSON: {"routine", "type", "line", "text"}.
void PrintJsonHit(const QString &line)
{
    static const QRegularExpression kHit(QStringLiteral("^File ([^.]+)\\.([A-Z]+), line ([0-9]+): (.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch hit = kHit.match(line);
    if (!hit.hasMatch()) {
        PrintJsonLine(QJsonObject{{QStringLiteral("text"), line}});
        return;
    }
    PrintJsonLine(QJsonObject{{QStringLiteral("routine"), hit.captured(1)},
                              {QStringLiteral("type"), hit.captured(2)},
                              {QStringLiteral("line"), hit.captured(3).toInt()},
                              {QStringLiteral("text"), hit.captured(4)}});
}

int RunSearch(OskContext &ctx, const QStringList &given)
{
    QStringList args = given;
    OskFormat format;
    if (!TakeFormatOption(args, format))
        return 2;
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
        std::fprintf(stderr, "usage: osk %s\n", kSynopsis);
        return 2;
    }
    search.Text = rest[0];
    if (search.Text.trimmed().isEmpty()) {
        std::fputs("The search string cannot be blank.\n", stderr);
        return 2;
    }
    search.Types = SearchTypesForIndex(index);

    TOskConnect &session = ctx.session();
    OskInform(SearchingLine(search.Text, search.Mask, search.Types).toUtf8() + '\n');
    try {
        const TRoutineSearchTotals totals = SearchRoutines(session, search,
                                                            format == OskFormat::Json ? PrintJsonHit : PrintLine);
        OskInform(SearchTotalsLine(totals.Occurrences, totals.Routines).toUtf8() + '\n');
        std::fflush(stdout);
        return totals.Occurrences > 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "Search error: %s\n", error.what());
        return 2;
    }
}

const OskCommandRegistrar searchCommand{OskCommand{
    "search", kSynopsis,
    "search the routines' text as Search in Files does (exit 0 with hits, 1 with none)", RunSearch,
    "Options:\n"
    "  --mask MASK         the routines searched (* and ?, several separated by ,\n"
    "                      or ;; default *)\n"
    "  --regex             TEXT is a regular expression\n"
    "  --case              upper and lower case differ\n"
    "  --word              whole words only\n"
    "  --type INT|MAC|INC|ALL\n"
    "                      the routine types searched (default INT)\n"
    "  --format text|json  text (the default): \"File NAME.TYPE, line N: text\" a hit;\n"
    "                      json: one object a hit with \"routine\", \"type\", \"line\"\n"
    "                      and \"text\"\n"
    "\n"
    "The \"Searching for\" line and the totals go to standard error.\n"
    "\n"
    "Example:\n"
    "  osk search 'TOTAL' --mask 'C*' --word"}};

}  // namespace
