#pragma once
// Pure text routines for M values: string literals, quote doubling, the byte
// form of M lists, $PIECE-style splitting and * / ? masks. All of them work on
// byte strings (one byte a character); no character-set conversion happens here.

#include <QByteArray>
#include <QList>

// M expression whose value is `text`: printable runs as "..." literals with
// inner quotes doubled, control bytes (0..31) as $C(n,...), joined with _.
QByteArray QuoteMString(const QByteArray &text);

// `text` with every quote character doubled, without surrounding quotes.
QByteArray DoubleQuotes(const QByteArray &text);

// Reader of the byte form of an M list ($LIST).
class TMList {
public:
    TMList() = default;
    explicit TMList(const QByteArray &data) { SetData(data); }
    void SetData(const QByteArray &data);
    const QByteArray &Data() const { return m_data; }
    // Number of elements; 0 for an invalid list. Cached until the next SetData.
    int Count() const;
    // Decoded text of element n (1-based); empty beyond Count or below 1.
    QByteArray GetItem(int n) const;

private:
    QByteArray m_data;
    mutable int m_count = 0;
    mutable bool m_countValid = false;
};

// Splits a text at a delimiter the way M's $PIECE counts pieces.
class TMPiece {
public:
    TMPiece(const QByteArray &text, char delimiter);
    int Count() const { return int(m_pieces.size()); }
    // Piece `index` (0-based); empty beyond the last.
    QByteArray GetPiece(int index) const;

private:
    QList<QByteArray> m_pieces;
};

// True when the whole of `text` matches `mask` (* any run, ? one byte; case-sensitive).
bool WildcardMatch(const QByteArray &text, const QByteArray &mask);
