/*
 * Pure string rules for M labels and references. LabelPart is the scanner that LabelOffsetLine and
 * LabelList build on, and ReferenceAt and SplitReference turn a clicked column into label and
 * routine parts.
 */
#include "routine-core/labels.h"

namespace {
bool IsLabelChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '%';
}
bool IsReferenceChar(QChar c) { return IsLabelChar(c) || c == u'+'; }
}  // namespace

QString LabelPart(const QString &text)
{
    int n = 0;
    while (n < text.size() && IsLabelChar(text[n]))
        ++n;
    return text.left(n);
}

int LabelOffsetLine(const QStringList &lines, const QString &text)
{
    // Example: "TAG+3" with TAG on line index 5 gives 8; "+3" has no label and gives 2; "TAG"
    // alone gives offset 0.
    const int plus = text.indexOf(u'+');
    const QString left = plus < 0 ? text : text.left(plus);
    const QString right = plus < 0 ? QString() : text.mid(plus + 1);
    const QString label = LabelPart(left.trimmed());
    bool ok = false;
    int offset = right.trimmed().toInt(&ok);
    if (!ok)
        offset = 0;
    if (!label.isEmpty()) {
        for (int i = 0; i < lines.size(); ++i)
            if (LabelPart(lines[i]) == label)
                return i + offset;
        return -1;
    }
    return offset < 0 ? -1 : offset - 1;
}

QStringList LabelList(const QStringList &lines)
{
    QStringList labels;
    for (const QString &line : lines)
        if (!line.isEmpty() && IsLabelChar(line[0]))
            labels.append(LabelPart(line));
    return labels;
}

QString ReferenceAt(const QString &line, int column)
{
    if (column < 0)
        return QString();
    // Clamped so a column past the end still finds a reference that ends the line; the scan first
    // runs right over the reference and an optional ^routine part.
    int end = qMin(column, int(line.size()));
    while (end < line.size() && IsReferenceChar(line[end]))
        ++end;
    if (end < line.size() && line[end] == u'^') {
        ++end;
        while (end < line.size() && IsReferenceChar(line[end]))
            ++end;
    }
    int start = end;
    // Accepts "^" going back, so a column inside the routine part still reaches the label before
    // the caret.
    while (start > 0 && (IsReferenceChar(line[start - 1]) || line[start - 1] == u'^'))
        --start;
    return line.mid(start, end - start);
}

TReference SplitReference(const QString &reference)
{
    const int caret = reference.indexOf(u'^');
    if (caret < 0)
        return {reference, QString()};
    return {reference.left(caret), reference.mid(caret + 1)};
}
