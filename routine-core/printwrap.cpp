/*
 * Wraps UTF-8 routine lines into printable rows. The caller's fitChars gives how many characters
 * fit; that count becomes a byte position, and the cut then moves back to a word boundary and off
 * any continuation byte. The byte helpers here rely on continuation bytes having the pattern
 * 10xxxxxx.
 */
#include "routine-core/printwrap.h"

namespace {

bool IsContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

// Byte position of character `chars` of the UTF-8 text (its size when shorter).
int BytePosition(const QByteArray &text, int chars)
{
    int pos = 0;
    const int n = int(text.size());
    for (int c = 0; c < chars && pos < n; ++c) {
        ++pos;
        while (pos < n && IsContinuation(text[pos]))
            ++pos;
    }
    return pos;
}

// The character that ends just before `pos` / starts at `pos`.
QString CharBefore(const QByteArray &text, int pos)
{
    int start = pos - 1;
    while (start > 0 && IsContinuation(text[start]))
        --start;
    return QString::fromUtf8(text.constData() + start, pos - start);
}

QString CharAt(const QByteArray &text, int pos)
{
    int end = pos + 1;
    while (end < text.size() && IsContinuation(text[end]))
        ++end;
    return QString::fromUtf8(text.constData() + pos, end - pos);
}

bool IsWordChar(const QString &c)
{
    if (c.isEmpty())
        return false;
    const char32_t u = c.toUcs4().value(0);
    if (u == '_' || u == '#' || u == '$' || u == '%')
        return true;
    return QChar::isLetterOrNumber(u);
}

}  // namespace

QString PrintPrefix(const TPrintLine &line, bool showLineNumbers)
{
    if (!showLineNumbers)
        return QString();
    if (line.Number == 0)
        return QStringLiteral("      ");
    return QStringLiteral("%1: ").arg(line.Number, 4);
}

QList<TPrintLine> WrapPrintLines(const QList<QByteArray> &lines, bool showLineNumbers,
                                 const std::function<int(const QString &text)> &fitChars)
{
    QList<TPrintLine> rows;
    int number = 0;
    for (const QByteArray &source : lines) {
        TPrintLine row{++number, source};
        const QString prefix = PrintPrefix(row, showLineNumbers);
        const auto fitOf = [&](const QByteArray &text) {
            // The prefix is measured with the text and then subtracted: with "   1: " (six
            // characters) and fitChars 80, 74 characters of text remain.
            const int chars = fitChars(prefix + QString::fromUtf8(text)) - int(prefix.size());
            return chars <= 0 ? 0 : BytePosition(text, chars);
        };
        int fit = fitOf(row.Text);
        while (fit > 10 && fit < row.Text.size()) {
            const QByteArray &text = row.Text;
            int cut = fit;
            // Backs off one whole character at a time while the cut lies between two word
            // characters; reaching 10 bytes falls back to fit, splitting the word instead.
            while (cut > 10 && IsWordChar(CharBefore(text, cut)) && IsWordChar(CharAt(text, cut))) {
                --cut;
                while (cut > 0 && IsContinuation(text[cut]))
                    --cut;
            }
            if (cut <= 10)
                cut = fit;
            // A cut on a continuation byte moves back to its lead byte, so one character's bytes
            // stay on one row.
            while (cut > 0 && IsContinuation(text[cut]) && uchar(text[cut - 1]) >= 0x80)
                --cut;
            if (cut == 0)
                cut = BytePosition(text, 10);
            TPrintLine rest{0, text.mid(cut)};
            row.Text.truncate(cut);
            rows.append(row);
            row = rest;
            fit = fitOf(row.Text);
        }
        rows.append(row);
    }
    return rows;
}

int PrintPageCount(int rows, int rowsPerPage)
{
    // A non-positive page size gives one page for any rows; otherwise rounds up, e.g. 121 rows at
    // 60 a page gives 3.
    if (rowsPerPage <= 0)
        return rows > 0 ? 1 : 0;
    return rows / rowsPerPage + (rows % rowsPerPage ? 1 : 0);
}
