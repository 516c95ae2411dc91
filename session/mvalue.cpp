#include "session/mvalue.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr char kQuote = '"';

bool IsControlByte(unsigned char c) { return c < 32; }

} // namespace

QByteArray QuoteMString(const QByteArray &text)
{
    if (text.isEmpty())
        return QByteArray(2, kQuote);

    enum class State { Start, Literal, CharGroup };
    State state = State::Start;
    QByteArray out;
    out.reserve(text.size() + 8);

    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControlByte(c)) {
            switch (state) {
            case State::Start:
                out += "$C(";
                break;
            case State::Literal:
                out += "\"_$C(";
                break;
            case State::CharGroup:
                out += ',';
                break;
            }
            out += QByteArray::number(int(c));
            state = State::CharGroup;
            continue;
        }
        switch (state) {
        case State::Start:
            out += kQuote;
            break;
        case State::Literal:
            break;
        case State::CharGroup:
            out += ")_\"";
            break;
        }
        out += ch;
        if (ch == kQuote)
            out += kQuote;
        state = State::Literal;
    }

    if (state == State::Literal)
        out += kQuote;
    else if (state == State::CharGroup)
        out += ')';
    return out;
}

QByteArray DoubleQuotes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 4);
    for (char ch : text) {
        out += ch;
        if (ch == kQuote)
            out += kQuote;
    }
    return out;
}

// ---------------------------------------------------------------------------
// TMList

namespace {

struct ListElement {
    int start = 0;   // offset of the element's first byte
    int length = 0;  // whole element, header included
};

// Length of the element starting at `pos`, or -1 when it does not fit into the list.
int ElementLength(const QByteArray &data, int pos)
{
    const int size = int(data.size());
    const auto lead = static_cast<unsigned char>(data[pos]);
    if (lead > 0)
        return pos + lead <= size ? int(lead) : -1;
    if (pos + 2 >= size)
        return -1;
    const int n = static_cast<unsigned char>(data[pos + 1])
                  | (static_cast<unsigned char>(data[pos + 2]) << 8);
    const int length = n + 3;
    return pos + length <= size ? length : -1;
}

// Decimal text of a list decimal: always '.', at most 15 significant digits.
QByteArray FormatDecimal(long double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (res.ec != std::errc())
        return QByteArray();
    return QByteArray(buf, int(res.ptr - buf));
}

QByteArray DecodeElement(int type, const char *data, int length)
{
    const auto byte = [data](int i) { return static_cast<unsigned char>(data[i]); };
    switch (type) {
    case 1:
        return QByteArray(data, length);
    case 4:
    case 5: {
        // Little-endian magnitude; bytes past the eighth cannot count in 64 bits.
        std::uint64_t sum = 0;
        for (int i = 0; i < length && i < 8; ++i) {
            const unsigned d = type == 4 ? byte(i) : 255u - byte(i);
            sum |= std::uint64_t(d) << (8 * i);
        }
        const std::int64_t value = type == 4 ? std::int64_t(sum) : -std::int64_t(sum) - 1;
        return QByteArray::number(qint64(value));
    }
    case 6:
    case 7: {
        if (length < 1)
            return QByteArray();
        const int e = byte(0);
        long double mantissa = 0;
        long double scale = 1;
        for (int i = 1; i < length; ++i) {
            const unsigned m = type == 6 ? byte(i) : 255u - byte(i);
            mantissa += m * scale;
            scale *= 256;
        }
        if (type == 7)
            mantissa = -(mantissa + 1);
        // An exponent byte from 128 up stands for a negative power of ten
        // (256 - e); below 128 it is read as the non-negative power e.
        const long double value = e >= 128 ? mantissa / std::pow(10.0L, 256 - e)
                                            : mantissa * std::pow(10.0L, e);
        return FormatDecimal(value);
    }
    default:
        return QByteArray();
    }
}

} // namespace

void TMList::SetData(const QByteArray &data)
{
    m_data = data;
    m_countValid = false;
}

int TMList::Count() const
{
    if (m_countValid)
        return m_count;
    int count = 0;
    const int size = int(m_data.size());
    if (size != 1) {
        int pos = 0;
        while (pos < size) {
            const int length = ElementLength(m_data, pos);
            if (length < 0) {
                count = 0;
                break;
            }
            ++count;
            pos += length;
        }
    }
    m_count = count;
    m_countValid = true;
    return m_count;
}

QByteArray TMList::GetItem(int n) const
{
    if (n < 1 || n > Count())
        return QByteArray();
    int pos = 0;
    for (int i = 1; i < n; ++i)
        pos += ElementLength(m_data, pos);

    const char *raw = m_data.constData();
    const auto lead = static_cast<unsigned char>(raw[pos]);
    if (lead > 0) {
        if (lead == 1)
            return QByteArray(); // undefined element
        return DecodeElement(static_cast<unsigned char>(raw[pos + 1]), raw + pos + 2, lead - 2);
    }
    const int size = ElementLength(m_data, pos) - 3; // N
    if (size < 1)
        return QByteArray(); // no type byte
    return DecodeElement(static_cast<unsigned char>(raw[pos + 3]), raw + pos + 4, size - 1);
}

// ---------------------------------------------------------------------------
// TMPiece

TMPiece::TMPiece(const QByteArray &text, char delimiter)
{
    if (!text.isEmpty())
        m_pieces = text.split(delimiter);
}

QByteArray TMPiece::GetPiece(int index) const
{
    if (index < 0 || index >= m_pieces.size())
        return QByteArray();
    return m_pieces.at(index);
}

// ---------------------------------------------------------------------------
// WildcardMatch
//
// The match is defined by a left-to-right walk: ? takes one byte, a literal
// byte must equal the next text byte, and * tries every suffix of the rest of
// the text. When the text runs out, what is left of the mask must be empty or
// exactly one *; so the empty text matches "*" but not "**", and "A" does not
// match "A**" while "AB" does.
//
// Computed bottom-up over mask positions instead of by recursion, so masks
// such as "*a*a*a*a*b" cost O(text x mask) rather than exponential time.
// ok[i] holds whether text[i..] matches mask[j..] for the current j.

bool WildcardMatch(const QByteArray &text, const QByteArray &mask)
{
    const int n = int(text.size());
    const int m = int(mask.size());

    // j = m: only the empty rest of the text matches the empty mask.
    std::vector<char> next(n + 1, 0);
    next[n] = 1;
    std::vector<char> cur(n + 1, 0);

    for (int j = m - 1; j >= 0; --j) {
        const char mc = mask[j];
        // Text exhausted: the rest of the mask must be exactly one *.
        cur[n] = (j == m - 1 && mc == '*') ? 1 : 0;
        if (mc == '*') {
            // Any suffix text[k..] with k >= i matching mask[j+1..].
            char any = next[n];
            for (int i = n - 1; i >= 0; --i) {
                any = any || next[i];
                cur[i] = any;
            }
        } else {
            for (int i = n - 1; i >= 0; --i)
                cur[i] = (mc == '?' || mc == text[i]) ? next[i + 1] : 0;
        }
        std::swap(cur, next);
    }
    return next[0] != 0;
}
