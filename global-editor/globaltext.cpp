/*
 * Builds and reads the M text the editor works with. ChildPrefix, ChildReference, FullReference
 * and SubscriptOf turn a reference prefix and a plain subscript into quoted M text and back.
 * AppendDisplayText and DisplayText make a value showable: they cut it by characters and mask
 * control bytes. HasWildcard, ConvertPattern and MatchPattern handle name masks, where quoted text
 * is literal. TFieldReader walks a server reply with a cursor, and ValueExpressionFault turns an
 * expression check into a message for the user.
 */
#include "global-editor/globaltext.h"

#include "highlighter/mexpression.h"
#include "session/textconv.h"

#include <stdexcept>

namespace {

constexpr char kQuote = '"';

// A UTF-8 continuation byte has the form 10xxxxxx; any other byte starts a character.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters in `text`: bytes, or UTF-8 sequences (a byte that
// does not continue a sequence starts a new character).
int CharacterCount(QByteArrayView text, bool utf8)
{
    if (!utf8)
        return int(text.size());
    int n = 0;
    for (char c : text)
        if (!IsUtf8Continuation(c))
            ++n;
    return n;
}

// Byte length of the first `chars` characters of `text`.
int BytesOfCharacters(QByteArrayView text, int chars, bool utf8)
{
    if (chars <= 0)
        return 0;
    if (!utf8)
        return std::min<int>(chars, int(text.size()));
    // Gives the index of the byte that starts character chars+1. For "aéb" (bytes a, C3, A9, b)
    // and chars 2, it returns 3. When the text has fewer characters, it gives the whole size.
    int seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!IsUtf8Continuation(text[i])) {
            if (seen == chars)
                return i;
            ++seen;
        }
    }
    return int(text.size());
}

} // namespace

QByteArray ChildReference(const QByteArray &prefix, const QByteArray &subscript)
{
    return ChildPrefix(prefix, subscript) + ')';
}

QByteArray ChildPrefix(const QByteArray &prefix, QByteArrayView subscript)
{
    QByteArray out;
    out.reserve(prefix.size() + subscript.size() + 4);
    out += prefix;
    // A prefix ending in "(" takes its first subscript; a prefix that already has subscripts needs
    // a comma.
    if (!prefix.endsWith('('))
        out += ',';
    out += kQuote;
    // Each inner quote doubled: the runs between quotes go in whole.
    qsizetype from = 0;
    // Each quote run is copied with its quote, then one more quote is added. For prefix ^G( and
    // subscript a"b this gives ^G("a""b".
    for (qsizetype q; (q = subscript.indexOf(kQuote, from)) >= 0; from = q + 1)
        out.append(subscript.constData() + from, q - from + 1).append(kQuote);
    out.append(subscript.constData() + from, subscript.size() - from);
    out += kQuote;
    return out;
}

QByteArray FullReference(const QByteArray &prefix)
{
    // "^G(" becomes "^G", and ^G("a" becomes ^G("a").
    if (prefix.endsWith('('))
        return prefix.left(prefix.size() - 1);
    return prefix + ')';
}

QByteArray SubscriptOf(const QByteArray &parentPrefix, const QByteArray &childPrefix)
{
    // Undoes ChildPrefix. For parent ^G("a" and child ^G("a","b""c", the tail ,"b""c" loses its
    // comma and outer quotes, and b""c becomes b"c.
    QByteArray s = childPrefix.mid(parentPrefix.size());
    if (!parentPrefix.endsWith('(') && s.startsWith(','))
        s.remove(0, 1);
    if (s.startsWith(kQuote))
        s.remove(0, 1);
    if (s.endsWith(kQuote))
        s.chop(1);
    return s.replace("\"\"", "\"");
}

void AppendDisplayText(QByteArray &out, QByteArrayView text, bool truncate, int maxLen, bool utf8)
{
    const int chars = CharacterCount(text, utf8);
    int n = chars;
    if (truncate && maxLen < n)
        n = maxLen;
    // maxLen counts characters, not bytes. With maxLen 3, "abcdef" shows as "abc...".
    const int bytes = n < chars ? BytesOfCharacters(text, n, utf8) : int(text.size());
    const qsizetype start = out.size();
    out.reserve(start + bytes + 3);
    out.append(text.first(bytes));
    // Only the bytes just appended are masked; bytes below 32 become '.', and bytes from 128 up
    // are left for UTF-8.
    for (char *c = out.data() + start, *end = out.data() + out.size(); c != end; ++c)
        if (static_cast<unsigned char>(*c) < 32)
            *c = '.';
    if (n < chars)
        out += "...";
}

QByteArray DisplayText(const QByteArray &text, bool truncate, int maxLen, bool utf8)
{
    QByteArray out;
    AppendDisplayText(out, text, truncate, maxLen, utf8);
    return out;
}

bool ServerTextIsUtf8()
{
    // Without a converter the text is shown as UTF-8 as it comes.
    return PassThroughText() || ConverterName(ConnectionEncoding()).isEmpty();
}

// A quote toggles the literal state, so * and ? inside quotes are subscript text, not wildcards.
bool HasWildcard(const QByteArray &pattern)
{
    bool inQuotes = false;
    for (char c : pattern) {
        if (c == kQuote)
            inQuotes = !inQuotes;
        else if (!inQuotes && (c == '*' || c == '?'))
            return true;
    }
    return false;
}

QByteArray ConvertPattern(const QByteArray &pattern)
{
    QByteArray out = pattern;
    bool inQuotes = false;
    for (char &c : out) {
        if (c == kQuote)
            inQuotes = !inQuotes;
        else if (!inQuotes && c == '*')
            c = kAnyRun;
        else if (!inQuotes && c == '?')
            c = kAnyOne;
    }
    return out;
}

bool MatchPattern(const QByteArray &text, const QByteArray &pattern)
{
    const QByteArray p = ConvertPattern(pattern);
    // Greedy match with backtracking to the last run wildcard: the same
    // answers as trying every split at each run, in linear space.
    qsizetype t = 0, k = 0;
    qsizetype starK = -1, starT = 0;
    while (t < text.size()) {
        // On a run wildcard, its place in the pattern and the text position are recorded. On a
        // later mismatch, the run takes one more text byte and matching resumes after it. For
        // "abc" against a*c, the run first takes nothing, then "b".
        if (k < p.size() && p[k] == kAnyRun) {
            starK = k++;
            starT = t;
        } else if (k < p.size() && (p[k] == kAnyOne || p[k] == text[t])) {
            ++k;
            ++t;
        } else if (starK >= 0) {
            k = starK + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing run wildcards match the empty rest, so "ab" matches ab*.
    while (k < p.size() && p[k] == kAnyRun)
        ++k;
    return k == p.size();
}

QByteArray RepairQuotes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 4);
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (c != kQuote)
            continue;
        if (!inString) {
            inString = true;
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Inside a string, a quote closes it only before ')' or ','; any other quote gets a second
        // one. For ^G("a"b") this gives ^G("a""b").
        if (next == ')' || next == ',')
            inString = false;
        else
            out += kQuote;
    }
    return out;
}

QByteArrayView TFieldReader::UpToCommaView()
{
    // The returned view points into m_data at the cursor. With no comma left, the reply is
    // rejected by throwing.
    const qsizetype comma = m_data.indexOf(',', m_pos);
    if (comma < 0)
        throw std::runtime_error("Malformed reply from the server.");
    const QByteArrayView field = QByteArrayView(m_data).sliced(m_pos, comma - m_pos);
    m_pos = int(comma + 1);
    return field;
}

QByteArrayView TFieldReader::CountedView()
{
    bool ok = false;
    const int length = UpToCommaView().toInt(&ok);
    // A counted field "3,abc" yields abc. A count that is not a number, is negative or runs past
    // the data throws, and the cursor then stays after the count's comma.
    if (!ok || length < 0 || m_pos + length > m_data.size())
        throw std::runtime_error("Malformed reply from the server.");
    const QByteArrayView field = QByteArrayView(m_data).sliced(m_pos, length);
    m_pos += length;
    return field;
}

QByteArray TFieldReader::UpToComma() { return UpToCommaView().toByteArray(); }

QByteArray TFieldReader::Counted() { return CountedView().toByteArray(); }

QString ValueExpressionFault(const QByteArray &expression)
{
    const TMExpressionCheck check = CheckMExpression(std::string_view(expression.constData(), expression.size()));
    // Quotes up to `length` bytes from `from`, adding "..." when more text follows, converted for
    // display.
    const auto quoted = [&](qsizetype from, qsizetype length) {
        QByteArray part = expression.mid(from, length);
        if (expression.size() > from + length)
            part += "...";
        return QStringLiteral("\"") + QString::fromUtf8(ServerToLocal(part)) + QStringLiteral("\"");
    };
    const qsizetype at = qsizetype(check.Position);
    switch (check.Fault) {
    case TMExpressionFault::None:
        return QString();
    case TMExpressionFault::Empty:
    case TMExpressionFault::BareWord:
        return QStringLiteral("Not an M expression: put text in quotes");
    case TMExpressionFault::UnterminatedString:
        return QStringLiteral("Not an M expression: a string has no closing quote");
    case TMExpressionFault::UnbalancedParens:
        return QStringLiteral("Not an M expression: the parentheses do not pair up");
    case TMExpressionFault::TrailingText:
        return QStringLiteral("Only one M expression is accepted: remove ") + quoted(at, 40);
    case TMExpressionFault::Syntax:
        break;
    }
    // A syntax fault at or past the end means the expression stopped short. Otherwise the message
    // names the byte offset plus one.
    if (at >= expression.size())
        return QStringLiteral("Not an M expression: it ends too early");
    return QStringLiteral("Not an M expression: ") + quoted(at, 20)
           + QStringLiteral(" at character %1 is not expected").arg(at + 1);
}
