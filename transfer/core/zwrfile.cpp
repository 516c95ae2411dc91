/*
 * Converts between the bytes of a value and the literal M text of ZWR node lines, and reads ZWR
 * files line by line. QuoteValueM and QuoteValueUtf8 feed runs of text and single codes to
 * TQuoter, which merges them into quoted strings and $C/$ZCH pieces joined by "_". TValueParser
 * goes the other way: it checks a literal expression and can decode it. IsLiteralValue,
 * DecodeValue, LiteralEnd and SplitReference are all built on it. TZwrFileReader takes an optional
 * label and date header, then passes each later non-empty line through SplitNodeLine.
 */
#include "transfer/core/zwrfile.h"

#include "transfer/core/globalfile.h"

#include <QIODevice>

#include <cstring>

namespace Zwr {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends `codes` as $C(...) or $ZCH(...) pieces of at most 256 codes each.
void AppendCodes(QByteArray &out, const char *function, const QList<uint> &codes)
{
    // 300 codes give two pieces, the first of 256 codes and the second of 44, each joined to what
    // precedes it by "_".
    for (qsizetype i = 0; i < codes.size(); i += 256) {
        if (!out.isEmpty())
            out += '_';
        out += function;
        out += '(';
        const qsizetype end = std::min(codes.size(), i + 256);
        for (qsizetype k = i; k < end; ++k) {
            if (k > i)
                out += ',';
            out += QByteArray::number(codes[k]);
        }
        out += ')';
    }
}

// Builds a value text from runs of quoted text and of codes.
class TQuoter {
public:
    // Text extends the text run and Code the code run; switching from one to the other closes the
    // other, and a change of function also closes the code run. Text("ab"), Code("$C",13),
    // Code("$C",10), Text("c") give "ab"_$C(13,10)_"c".
    void Text(const char *data, qsizetype size)
    {
        FlushCodes();
        m_text.append(data, size);
        // Kept apart from m_text so that a zero-length Text still yields a "" piece.
        m_inText = true;
    }
    void Code(const char *function, uint code)
    {
        FlushText();
        if (m_function && std::strcmp(m_function, function) != 0)
            FlushCodes();
        m_function = function;
        m_codes.append(code);
    }
    QByteArray Result()
    {
        FlushText();
        FlushCodes();
        return m_out.isEmpty() ? QByteArray("\"\"") : m_out;
    }

private:
    void FlushText()
    {
        if (!m_inText)
            return;
        if (!m_out.isEmpty())
            m_out += '_';
        // Inner quotes are doubled when the run is closed: a"b becomes "a""b".
        m_out += '"' + m_text.replace('"', "\"\"") + '"';
        m_text.clear();
        m_inText = false;
    }
    void FlushCodes()
    {
        if (m_codes.isEmpty())
            return;
        AppendCodes(m_out, m_function, m_codes);
        m_codes.clear();
        m_function = nullptr;
    }
    QByteArray m_out, m_text;
    QList<uint> m_codes;
    const char *m_function = nullptr;
    bool m_inText = false;
};

// Length of the UTF-8 sequence at `p` (at most `left` bytes) and its code
// point; 0 when the bytes there are not UTF-8.
int Utf8Sequence(const unsigned char *p, qsizetype left, uint &code)
{
    const unsigned char c = p[0];
    int len = 0;
    uint min = 0;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    // The lead byte gives the length and the first payload bits, and each following byte must be
    // 10xxxxxx. E2 82 AC gives length 3 and code 0x20AC. Overlong forms fail the min test (C0 80
    // decodes to 0, below 0x80), as do surrogates and codes past 0x10FFFF.
    if ((c & 0xe0) == 0xc0) {
        len = 2, code = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3, code = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4, code = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return len;
}

void AppendUtf8(QByteArray &out, uint code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Reads a literal value text: atoms joined by "_". With `out`, also decodes it.
class TValueParser {
public:
    // The text is held by reference and must outlive the parser; with a null out the parser only
    // checks.
    TValueParser(const QByteArray &text, bool utf8, QByteArray *out, qsizetype from = 0)
        : s(text), i(from), m_utf8(utf8), m_out(out)
    {
    }
    // Parse needs the whole text consumed. Expression stops after the last atom, which lets
    // callers parse an expression inside a reference.
    bool Parse() { return Expression() && i == s.size(); }
    // Atoms joined by "_" from the current position; Position() is after them.
    bool Expression()
    {
        do {
            if (!Atom())
                return false;
        } while (Eat('_'));
        return true;
    }
    qsizetype Position() const { return i; }

private:
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool Eat(char c)
    {
        if (Peek() != c)
            return false;
        ++i;
        return true;
    }
    bool Digits()
    {
        const qsizetype start = i;
        while (IsDigit(Peek()))
            ++i;
        return i > start;
    }
    bool Atom()
    {
        if (Peek() == '"')
            return String();
        if (Peek() == '$')
            return Codes();
        return Number();
    }
    bool String()
    {
        ++i;
        // Each pass copies up to the next quote. A quote followed by another quote is an escaped
        // quote, added once, and the scan goes on; a quote followed by anything else closes the
        // string. "a""b" decodes to a"b, and a missing closing quote gives false.
        for (;;) {
            if (i >= s.size())
                return false;
            const qsizetype start = i;
            while (i < s.size() && s[i] != '"')
                ++i;
            if (m_out)
                m_out->append(s.constData() + start, i - start);
            if (i >= s.size())
                return false;
            ++i;
            if (!Eat('"'))
                return true;
            if (m_out)
                *m_out += '"';
        }
    }
    bool Number()
    {
        // What ZWRITE writes: a canonical number; kept as its text.
        const qsizetype start = i;
        // Accepts digits, digits.digits and .digits, each with an optional leading "-". "1." fails
        // on the missing fraction, "-" and "." fail the test below, and "-0.50" is passed on as
        // "-.5".
        Eat('-');
        const bool whole = Digits();
        if (Eat('.') && !Digits())
            return false;
        if (!whole && (i == start || s[i - 1] == '-'))
            return false;
        if (m_out)
            m_out->append(CanonicalNumber(s.mid(start, i - start)));
        return i > start;
    }
    bool Codes()
    {
        ++i;
        const qsizetype start = i;
        while ((Peek() >= 'A' && Peek() <= 'Z') || (Peek() >= 'a' && Peek() <= 'z'))
            ++i;
        const QByteArray fn = s.mid(start, i - start).toUpper();
        const bool bytes = fn == "ZCH" || fn == "ZCHAR";
        if (!bytes && fn != "C" && fn != "CHAR")
            return false;
        if (!Eat('('))
            return false;
        do {
            const qsizetype from = i;
            // At most 7 digits, so toUInt cannot overflow; an empty list such as "$C()" fails
            // here.
            if (!Digits() || i - from > 7)
                return false;
            const uint code = s.mid(from, i - from).toUInt();
            if (m_out) {
                // $C(233) becomes the byte 233 on an M server and the two UTF-8 bytes of U+00E9 on
                // a UTF-8 server; $ZCH(233) is that byte on both.
                if (bytes || code < 128 || (!m_utf8 && code < 256))
                    *m_out += char(code & 0xff);
                else if (m_utf8 && code <= 0x10ffff)
                    AppendUtf8(*m_out, code);
            }
        } while (Eat(','));
        return Eat(')');
    }

    const QByteArray &s;
    qsizetype i;
    bool m_utf8;
    QByteArray *m_out;
};

} // namespace

QByteArray CanonicalNumber(const QByteArray &text)
{
    // Most numbers are canonical already: no leading zero, no trailing
    // fraction zero or dot, not "-0".
    const qsizetype first = text.startsWith('-') ? 1 : 0;
    // "12.5", "-3" and ".5" pass as plain; "120" fails plain on its trailing zero but is kept by
    // the no-dot test.
    const bool plain = text.size() > first && text[first] != '0' && !text.endsWith('0') && !text.endsWith('.');
    if (plain || text == "0" || (text.indexOf('.') < 0 && text.size() > first && text[first] != '0'))
        return text;
    const bool negative = text.startsWith('-');
    // Otherwise the parts are trimmed. "-0.50" splits into "0" and "50", becomes "" and "5", and
    // gives "-.5"; "007" gives "7"; "-0" and "0.0" leave both parts empty and give "0".
    QByteArray whole = text.mid(negative ? 1 : 0), fraction;
    const qsizetype dot = whole.indexOf('.');
    if (dot >= 0) {
        fraction = whole.mid(dot + 1);
        whole.truncate(dot);
    }
    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == '0')
        ++lead;
    whole.remove(0, lead);
    while (fraction.endsWith('0'))
        fraction.chop(1);
    if (whole.isEmpty() && fraction.isEmpty())
        return "0";
    QByteArray out = negative ? "-" : "";
    out += whole;
    if (!fraction.isEmpty())
        out += "." + fraction;
    return out;
}

bool SplitReference(const QByteArray &ref, bool utf8, QByteArray &global, QList<QByteArray> &subscripts)
{
    subscripts.clear();
    qsizetype open = ref.indexOf('(');
    global = open < 0 ? ref : ref.left(open);
    // The name alone: the subscripts are checked as they are decoded below.
    if (!IsLiteralGlobalReference(global))
        return false;
    if (open < 0)
        return true;
    qsizetype pos = open + 1;
    for (;;) {
        QByteArray sub;
        // Each subscript is parsed in place from pos and decoded into its bytes, and the parser
        // stops at the "," or ")" after it. ^A(01,"x"_$C(66)) gives the subscripts "1" and "xB".
        TValueParser parser(ref, utf8, &sub, pos);
        if (!parser.Expression())
            return false;
        subscripts.append(sub);
        pos = parser.Position();
        if (pos < ref.size() && ref[pos] == ',') {
            ++pos;
            continue;
        }
        // The closing parenthesis must be the last byte. Text after it is refused, and so is
        // "^A()", whose first atom fails.
        return pos + 1 == ref.size() && ref[pos] == ')';
    }
}

QByteArray LabelLine(bool utf8)
{
    return utf8 ? "GT.M MUPIP EXTRACT UTF-8" : "GT.M MUPIP EXTRACT";
}

bool IsLabelLine(const QByteArray &line)
{
    return line.startsWith("GT.M MUPIP EXTRACT");
}

bool IsDateLine(const QByteArray &line)
{
    return line.endsWith(" ZWR");
}

QByteArray QuoteValueM(const QByteArray &value)
{
    // Most values are printable text without quotes: one string.
    bool plain = true;
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // A quote needs no code but must be doubled, so it also leaves this path; TQuoter doubles
        // it.
        if (c < 32 || (c >= 127 && c <= 159) || c == 255 || c == '"') {
            plain = false;
            break;
        }
    }
    if (plain) {
        QByteArray out;
        out.reserve(value.size() + 2);
        out += '"';
        out += value;
        out += '"';
        return out;
    }
    TQuoter q;
    const char *data = value.constData();
    qsizetype run = 0;
    for (qsizetype k = 0; k < value.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(data[k]);
        // Each code byte closes the text run before it, and neighbouring codes share one $C:
        // "a\r\nb" gives "a"_$C(13,10)_"b".
        if (c < 32 || (c >= 127 && c <= 159) || c == 255) {
            if (k > run)
                q.Text(data + run, k - run);
            q.Code("$C", c);
            run = k + 1;
        }
    }
    if (value.size() > run || value.isEmpty())
        q.Text(data + run, value.size() - run);
    return q.Result();
}

QByteArray QuoteValueUtf8(const QByteArray &value)
{
    TQuoter q;
    const auto *data = reinterpret_cast<const unsigned char *>(value.constData());
    qsizetype run = 0, k = 0;
    while (k < value.size()) {
        uint code = 0;
        const int len = Utf8Sequence(data + k, value.size() - k, code);
        if (len > 0 && !(code < 32 || (code >= 127 && code <= 159))) {
            k += len;
            continue;
        }
        if (k > run)
            q.Text(value.constData() + run, k - run);
        // A byte that starts no valid sequence is written alone as $ZCH and the scan moves on by
        // one byte, so the next byte is tried as a new start. The bytes a, FF, b give
        // "a"_$ZCH(255)_"b", while U+0085 (C2 85) gives $C(133).
        if (len == 0) {
            q.Code("$ZCH", data[k]);
            k += 1;
        } else {
            q.Code("$C", code);
            k += len;
        }
        run = k;
    }
    if (value.size() > run || value.isEmpty())
        q.Text(value.constData() + run, value.size() - run);
    return q.Result();
}

QByteArray AlwaysQuoted(const QByteArray &zwrite)
{
    // A string ZWRITE value starts with a quote and a $C one with "$"; only a bare number starts
    // with a digit, "-" or ".". So 12.5 becomes "12.5".
    if (!zwrite.isEmpty() && (IsDigit(zwrite[0]) || zwrite[0] == '-' || zwrite[0] == '.'))
        return '"' + zwrite + '"';
    return zwrite;
}

qsizetype LiteralEnd(const QByteArray &text, qsizetype from)
{
    TValueParser parser(text, false, nullptr, from);
    return parser.Expression() ? parser.Position() : -1;
}

bool IsLiteralValue(const QByteArray &text)
{
    return TValueParser(text, false, nullptr).Parse();
}

bool DecodeValue(const QByteArray &text, bool utf8, QByteArray &bytes)
{
    bytes.clear();
    return TValueParser(text, utf8, &bytes).Parse();
}

bool SplitNodeLine(const QByteArray &line, QByteArray &ref, QByteArray &value, QByteArray &why)
{
    qsizetype at = -1;
    bool quoted = false;
    int depth = 0;
    // The first "=" outside quotes and parentheses ends the reference. A doubled quote toggles
    // twice, so ^A("x=1","a""=")=3 splits just before the 3.
    for (qsizetype k = 0; k < line.size() && at < 0; ++k) {
        const char c = line[k];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == '=' && depth == 0)
            at = k;
    }
    if (!line.startsWith('^') || at < 0) {
        why = "it is not a node line (reference=value)";
        return false;
    }
    ref = line.left(at);
    value = line.mid(at + 1);
    if (!IsLiteralGlobalReference(ref)) {
        why = "its reference is not a global reference with literal subscripts";
        return false;
    }
    if (!IsLiteralValue(value)) {
        why = "its value is not a literal (only strings, numbers and $C() are accepted)";
        return false;
    }
    return true;
}

} // namespace Zwr

TZwrFileReader::TZwrFileReader(QIODevice &device)
    : m_lines(std::make_unique<TLineReader>(device, Zwr::MaxLine))
{
    // A label line needs the date line after it; without them the first
    // non-empty line is already a node.
    QByteArray first;
    // Empty lines before any content are skipped. An empty file, or one with only empty lines,
    // leaves no header and nothing pending, so Next returns false.
    while (!m_lines->AtEnd() && (first = ReadLine()).isEmpty()) {
    }
    if (first.isEmpty())
        return;
    if (Zwr::IsLabelLine(first)) {
        m_label = first;
        m_date = ReadLine();
        return;
    }
    // A headerless file's first node is kept for the first Next call.
    m_pending = first;
    m_hasPending = true;
}

TZwrFileReader::~TZwrFileReader() = default;

QByteArray TZwrFileReader::ReadLine()
{
    QByteArray line = m_lines->ReadLine();
    // Counted for every line, empty ones included, so m_line follows the file's own numbering; a
    // line cut at MaxLine is refused rather than read as a shorter node.
    ++m_line;
    if (m_lines->LastLineCut())
        throw ETransferError("Line " + std::to_string(m_line) + " is longer than " + std::to_string(Zwr::MaxLine) +
                             " bytes.");
    return line;
}

bool TZwrFileReader::Next(QByteArray &ref, QByteArray &value)
{
    QByteArray line;
    if (m_hasPending) {
        line = std::move(m_pending);
        m_hasPending = false;
    } else {
        do {
            if (m_lines->AtEnd())
                return false;
            line = ReadLine();
        } while (line.isEmpty());
    }
    QByteArray why;
    if (!Zwr::SplitNodeLine(line, ref, value, why))
        throw ETransferError("Line " + std::to_string(m_line) + " was refused: " + why.toStdString() + ": " +
                             line.left(200).toStdString() + (line.size() > 200 ? "..." : ""));
    return true;
}

bool LooksLikeZwrFile(QIODevice &device, QByteArray *label)
{
    TLineReader lines(device, Zwr::MaxLine);
    QByteArray first;
    while (!lines.AtEnd() && (first = lines.ReadLine()).isEmpty()) {
    }
    if (label)
        label->clear();
    if (Zwr::IsLabelLine(first)) {
        // A label alone is not enough: the line after it must end in " ZWR".
        if (!Zwr::IsDateLine(lines.ReadLine()))
            return false;
        if (label)
            *label = first;
        return true;
    }
    QByteArray ref, value, why;
    // Without a header, the first non-empty line must be a whole node line; a cut line or an empty
    // device gives false.
    return !lines.LastLineCut() && Zwr::SplitNodeLine(first, ref, value, why);
}
