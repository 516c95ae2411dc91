// Writes a section-1 manual page from a program's --help text and the page's
// own sections:
//   oskmanpage NAME VERSION HELP.txt SECTIONS.txt OUTPUT.1
//
// The help text gives the page its NAME line (the first sentence after the
// usage lines), SYNOPSIS (the usage lines), DESCRIPTION (the paragraphs
// before the first heading) and one section per heading ("Options:",
// "Commands:", "Exit status:" ...). SECTIONS.txt adds what a help text does
// not hold (ENVIRONMENT, FILES, EXAMPLES, SEE ALSO): a line "[TITLE]" starts
// a section, the text under it follows the help text's conventions. Within a
// section, a line indented by two spaces starts an entry (its term, then two
// or more blanks and its description, or the description on the lines
// indented deeper below it); an unindented line is running text; a blank line
// ends a paragraph.

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

QString ReadText(const QString &path, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? QString::fromUtf8(file.readAll()) : QString();
}

// roff: a backslash becomes \e, a hyphen \-, and a line never starts with a
// control character.
QString Escape(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    text.replace(QLatin1Char('-'), QLatin1String("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QLatin1String("\\&"));
    return text;
}

// An entry's term on a line of its own, in bold.
QString Bold(const QString &term)
{
    return QLatin1String("\\fB") + Escape(term) + QLatin1String("\\fR\n");
}

int Indent(const QString &line)
{
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' '))
        ++n;
    return n;
}

// One section's lines as roff: paragraphs, and entries as tagged paragraphs.
QString RenderBody(const QStringList &lines)
{
    static const QRegularExpression kTermAndText(QStringLiteral("^(\\S.*?)\\s{2,}(\\S.*)$"));
    QString out;
    enum class Mode { None, Paragraph, Entry } mode = Mode::None;
    int entryIndent = 0;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            mode = Mode::None;
            continue;
        }
        const int indent = Indent(raw);
        if (mode == Mode::Entry && indent > entryIndent) {
            out += Escape(line) + QLatin1Char('\n');
            continue;
        }
        if (indent == 0) {
            if (mode != Mode::Paragraph)
                out += QLatin1String(".PP\n");
            mode = Mode::Paragraph;
            out += Escape(line) + QLatin1Char('\n');
            continue;
        }
        mode = Mode::Entry;
        entryIndent = indent;
        const QRegularExpressionMatch m = kTermAndText.match(line);
        out += QLatin1String(".TP\n");
        if (m.hasMatch())
            out += Bold(m.captured(1)) + Escape(m.captured(2)) + QLatin1Char('\n');
        else
            out += Bold(line);
    }
    return out;
}

using Section = std::pair<QString, QStringList>;

struct HelpParts {
    QStringList usage;
    QString summary;
    QStringList description;
    std::vector<Section> sections;
};

bool IsUsageLine(const QString &line, const QString &name)
{
    const QString lower = line.toLower();
    return lower.startsWith(QLatin1String("usage:")) || line.startsWith(name + QLatin1Char(' '));
}

HelpParts SplitHelp(const QString &help, const QString &name)
{
    static const QRegularExpression kHeading(QStringLiteral("^([A-Z][A-Za-z -]*):$"));
    HelpParts parts;
    const QStringList lines = help.split(QLatin1Char('\n'));
    int i = 0;
    // Usage lines; a line indented below one continues it.
    while (i < lines.size() && (IsUsageLine(lines[i], name) || (!parts.usage.isEmpty() && Indent(lines[i]) > 0))) {
        QString usage = lines[i].trimmed();
        if (Indent(lines[i]) > 0) {
            parts.usage.last() += QLatin1Char(' ') + usage;
        } else {
            usage.remove(QRegularExpression(QStringLiteral("^[Uu]sage:\\s*")));
            parts.usage << usage;
        }
        ++i;
    }
    for (; i < lines.size(); ++i) {
        const QRegularExpressionMatch heading = kHeading.match(lines[i]);
        if (heading.hasMatch()) {
            parts.sections.push_back({heading.captured(1).toUpper(), {}});
            continue;
        }
        if (parts.sections.empty())
            parts.description << lines[i];
        else
            parts.sections.back().second << lines[i];
    }
    // The summary: the description's first line up to its first colon or
    // full stop.
    static const QRegularExpression kEnd(QStringLiteral("[:.](\\s|$)"));
    for (const QString &line : std::as_const(parts.description)) {
        QString sentence = line.trimmed();
        if (sentence.isEmpty())
            continue;
        const QRegularExpressionMatch end = kEnd.match(sentence);
        if (end.hasMatch())
            sentence.truncate(end.capturedStart());
        if (!sentence.isEmpty())
            sentence[0] = sentence[0].toLower();
        parts.summary = sentence;
        break;
    }
    return parts;
}

std::vector<Section> SplitSections(const QString &text)
{
    static const QRegularExpression kTitle(QStringLiteral("^\\[([A-Z][A-Z ]*)\\]\\s*$"));
    std::vector<Section> sections;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch title = kTitle.match(line);
        if (title.hasMatch())
            sections.push_back({title.captured(1), {}});
        else if (!sections.empty())
            sections.back().second << line;
    }
    return sections;
}

// The order of a manual page's sections; others go before SEE ALSO.
int SectionRank(const QString &title)
{
    static const QStringList kOrder = {QStringLiteral("ARGUMENTS"), QStringLiteral("OPTIONS"),
                                       QStringLiteral("COMMANDS"),  QStringLiteral("EXIT STATUS"),
                                       QStringLiteral("ENVIRONMENT"), QStringLiteral("FILES"),
                                       QStringLiteral("EXAMPLES"),  QStringLiteral("SEE ALSO")};
    const int rank = kOrder.indexOf(title);
    return rank >= 0 ? rank : kOrder.size() - 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: oskmanpage NAME VERSION HELP.txt SECTIONS.txt OUTPUT.1\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString version = QString::fromLocal8Bit(argv[2]);
    bool helpRead = false;
    bool sectionsRead = false;
    const QString help = ReadText(QString::fromLocal8Bit(argv[3]), helpRead);
    const QString extra = ReadText(QString::fromLocal8Bit(argv[4]), sectionsRead);
    if (!helpRead || !sectionsRead || help.trimmed().isEmpty()) {
        std::fprintf(stderr, "oskmanpage: cannot read %s or %s\n", argv[3], argv[4]);
        return 1;
    }

    HelpParts parts = SplitHelp(help, name);
    std::vector<Section> sections = std::move(parts.sections);
    for (Section &section : SplitSections(extra)) {
        // A section the page's own text names again adds to the help's.
        auto same = std::find_if(sections.begin(), sections.end(),
                                 [&](const Section &s) { return s.first == section.first; });
        if (same != sections.end())
            same->second << QString() << section.second;
        else
            sections.push_back(std::move(section));
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section &a, const Section &b) { return SectionRank(a.first) < SectionRank(b.first); });

    QString page = QStringLiteral(".TH %1 1 \"\" \"%2 %3\" \"User Commands\"\n")
                       .arg(name.toUpper(), name, version);
    page += QLatin1String(".SH NAME\n") + Escape(name) + QLatin1String(" \\- ")
            + Escape(parts.summary.isEmpty() ? QStringLiteral("a program of the Oskel tools") : parts.summary)
            + QLatin1Char('\n');
    page += QLatin1String(".SH SYNOPSIS\n");
    for (const QString &usage : std::as_const(parts.usage))
        page += QLatin1String(".br\n") + Escape(usage) + QLatin1Char('\n');
    page += QLatin1String(".SH DESCRIPTION\n") + RenderBody(parts.description);
    for (const Section &section : sections)
        page += QLatin1String(".SH ") + section.first + QLatin1Char('\n') + RenderBody(section.second);

    QFile out(QString::fromLocal8Bit(argv[5]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0) {
        std::fprintf(stderr, "oskmanpage: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
