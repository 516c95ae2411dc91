// The manners the commands share: --quiet, progress and colour only on a
// terminal, and one JSON object a line for scripts.

#include "tools/oskcommand.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {

// Process-wide and false until SetOskQuiet is called, so messages and progress are shown by
// default.
bool g_quiet = false;

} // namespace

void SetOskQuiet(bool quiet)
{
    g_quiet = quiet;
}

bool OskQuiet()
{
    return g_quiet;
}

void OskInform(const QByteArray &text)
{
    if (g_quiet)
        return;
    // Standard output is flushed first so that results already printed appear ahead of the message
    // when both streams share a terminal.
    std::fflush(stdout);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    std::fflush(stderr);
}

bool OskProgressWanted()
{
    return !g_quiet && isatty(STDERR_FILENO);
}

bool OskColourWanted(int fd)
{
    // Unlike the progress check, --quiet plays no part here; an unset TERM reads as empty, which
    // is not "dumb", so it allows colour.
    return isatty(fd) && qEnvironmentVariableIsEmpty("NO_COLOR") && qEnvironmentVariable("TERM") != QLatin1String("dumb");
}

bool TakeFormatOption(QStringList &args, OskFormat &format)
{
    // Text unless an option says otherwise. Since "text" leaves the format as it is, one json
    // among several --format options makes it Json.
    format = OskFormat::Text;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString value;
        qsizetype taken = 1;
        if (a == QLatin1String("--format")) {
            if (i + 1 < args.size())
                value = args[i + 1];
            taken = 2;
        } else if (a.startsWith(QLatin1String("--format="))) {
            value = a.mid(9);
        } else {
            continue;
        }
        if (value == QLatin1String("json")) {
            format = OskFormat::Json;
        } else if (value != QLatin1String("text")) {
            std::fputs("osk: --format needs text or json\n", stderr);
            return false;
        }
        // Removing the option and its value shifts the next argument into index i, so i steps back
        // to look at it.
        args.remove(i, taken);
        --i;
    }
    return true;
}

void PrintJsonLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
}
