#pragma once
// Pure text routines of the global editor: how node references are composed
// and taken apart, how values are shown in tree captions, the wildcard masks
// of the name box and the quote repair of typed references. All of them work
// on server text (byte strings); nothing here talks to the server.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// --- References -------------------------------------------------------------
//
// A node is addressed by its prefix: the M reference without its closing
// parenthesis, ready for one more subscript. The prefix of a whole global is
// its name followed by "(" ("^X("); below it every subscript is a quoted
// string with inner quotes doubled ("^X(\"a\"", "^X(\"a\",\"7\"").

// Reference of the child with subscript `subscript` (raw, as $ORDER gives it)
// under `prefix`: ^X( + a gives ^X("a"), ^X("a" + 7 gives ^X("a","7").
QByteArray ChildReference(const QByteArray &prefix, const QByteArray &subscript);
// The same reference without its final ")".
QByteArray ChildPrefix(const QByteArray &prefix, QByteArrayView subscript);
// The node's full reference: the name alone for a whole global's prefix
// ("^X(" gives "^X"), else the prefix with ")" appended.
QByteArray FullReference(const QByteArray &prefix);
// The raw subscript of a child prefix made by ChildPrefix under `parentPrefix`
// (the inverse of ChildPrefix). A child prefix that does not start with the
// parent prefix gives its text after the parent's length, unquoted as far as
// it can be.
QByteArray SubscriptOf(const QByteArray &parentPrefix, const QByteArray &childPrefix);

// --- Captions -----------------------------------------------------------------

// `text` made printable: each byte below 32 becomes "."; with `truncate` set
// only the first `maxLen` characters are kept and "..." marks the cut. A
// character is one byte, or with `utf8` set one UTF-8 sequence (so a cut
// never splits a character). With maxLen 0 a non-empty text shows as "...".
QByteArray DisplayText(const QByteArray &text, bool truncate, int maxLen, bool utf8 = false);
// DisplayText appended to `out` (a caption built in one buffer).
void AppendDisplayText(QByteArray &out, QByteArrayView text, bool truncate, int maxLen, bool utf8);

// Whether the server's text is UTF-8 as far as the captions are concerned:
// the server runs in UTF-8 mode, or the connection's encoding is UTF-8.
bool ServerTextIsUtf8();

// --- Wildcards ------------------------------------------------------------------
//
// In a mask typed into the name box "*" stands for any run of characters and
// "?" for exactly one, outside quoted text only: inside quotes both are
// literal characters. A position is inside quotes when an odd number of
// double quotes precedes it.

constexpr char kAnyRun = '\x01';
constexpr char kAnyOne = '\x02';

bool HasWildcard(const QByteArray &pattern);
// `pattern` with "*" and "?" outside quotes replaced by kAnyRun and kAnyOne.
QByteArray ConvertPattern(const QByteArray &pattern);
// Whether the whole of `text` matches `pattern` (converted first); byte
// equality, case-sensitive.
bool MatchPattern(const QByteArray &text, const QByteArray &pattern);

// A typed reference with bare quotes inside a subscript made valid: a quote
// inside a string that is not followed by ")" or "," is doubled.
// ^X("a"b") becomes ^X("a""b").
QByteArray RepairQuotes(const QByteArray &text);

// --- The value box -------------------------------------------------------------

// Why the value box's text (server text, trimmed) cannot be written: empty
// when it is exactly one M expression, else the message to show. Nothing
// else than one expression may reach "s @getmp=".
QString ValueExpressionFault(const QByteArray &expression);

// --- Server replies -----------------------------------------------------------------
//
// Several replies of the global editor are runs of counted fields: a decimal
// byte count, ",", then that many bytes. The reader takes them apart.
class TFieldReader {
public:
    explicit TFieldReader(const QByteArray &data, int pos = 0) : m_data(data), m_pos(pos) {}
    bool AtEnd() const { return m_pos >= m_data.size(); }
    // The next counted field; throws std::runtime_error when the data is malformed.
    QByteArray Counted();
    // The digits up to the next ","; throws when there is no ",".
    QByteArray UpToComma();
    // The same fields as views into the data (valid while the data lives).
    QByteArrayView CountedView();
    QByteArrayView UpToCommaView();

private:
    const QByteArray &m_data;
    int m_pos;
};
