#include "routine-editor/terminallog.h"

namespace {

// The lines of a text the way a string list reads it: a break is CR LF, LF or
// CR, and a break at the very end starts no further line.
QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    int start = 0;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

}  // namespace

bool TTerminalLog::Append(const QString &text)
{
    Buffer += text;
    Lines = SplitTextLines(Buffer);
    if (Lines.size() <= MaxLines)
        return false;
    Lines.erase(Lines.begin(), Lines.begin() + DropLines);
    Buffer.clear();
    for (const QString &line : std::as_const(Lines))
        Buffer += line + QLatin1Char('\n');
    return true;
}

void TTerminalLog::Clear()
{
    Buffer.clear();
    Lines.clear();
}
