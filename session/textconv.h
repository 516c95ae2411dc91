#pragma once
// Conversion of text between the server's character encoding and the
// programs' own UTF-8 text. The server's text is converted at the edge, in
// the code that builds a request or shows a reply; the session never converts.
//
// Encoding names are compared without regard to case and to "-". "Ansi" is
// the system's ANSI code page, "KOI-8" is KOI8-R, an empty name is UTF-8
// (nothing is converted) and a name the converter does not know leaves the
// text unchanged. Characters that have no form in the target encoding become
// the converter's substitution character ("?" / U+FFFD): they never vanish.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

// The program-wide state, set at each opening of a session (opensession.h).
// ConnectionEncoding is "Ansi" and PassThroughText false until then.
QString ConnectionEncoding();
void SetConnectionEncoding(const QString &encoding);
bool PassThroughText();
void SetPassThroughText(bool passThrough);

// From the server's encoding to UTF-8, and back. Both return their input
// unchanged when PassThroughText is true.
QByteArray ServerToLocal(const QByteArray &text);
QByteArray LocalToServer(const QByteArray &text);

// What a checked conversion does with text it cannot convert: a character
// the target encoding lacks, or bytes that are no character of the source.
enum class TUnconvertible {
    Refuse,   // an error naming the line (ETextConversion)
    Replace,  // the converter's substitution character, as the unchecked ones do
};

// A checked conversion met text it cannot convert. Line counts the text's
// lines (ended by LF) from 1; what() reads "line N: ..." and names the
// character or bytes and the encoding.
class ETextConversion : public std::runtime_error {
public:
    ETextConversion(int line, const std::string &reason);
    int Line;
    std::string Reason;  // what() without the "line N: " before it
};

// LocalToServer and ServerToLocal for text that must arrive whole: with
// TUnconvertible::Refuse a character the conversion cannot represent throws
// ETextConversion, and nothing is returned. Unchanged input under
// PassThroughText, for UTF-8 and for an encoding the converter does not know,
// as with the unchecked ones.
QByteArray LocalToServerChecked(const QByteArray &text, TUnconvertible unconvertible = TUnconvertible::Refuse);
QByteArray ServerToLocalChecked(const QByteArray &text, TUnconvertible unconvertible = TUnconvertible::Refuse);

// The same conversions for an explicit encoding name, ignoring PassThroughText.
QByteArray EncodingToUtf8(const QByteArray &text, const QString &encoding);
QByteArray Utf8ToEncoding(const QByteArray &text, const QString &encoding);

// The encodings offered for a profile, in the order of the editor's list:
// "UTF-8", "Ansi", "CP1250" ... "KOI-8".
const QStringList &EncodingList();

// True when both names denote the same encoding by the comparison rule above.
bool SameEncodingName(const QString &a, const QString &b);
// Whether the converter knows `encoding` (UTF-8, "Ansi" and the empty name included).
bool IsKnownEncoding(const QString &encoding);
// The converter's name for `encoding` ("windows-1251", "KOI8-R", ...), empty
// for UTF-8 and for names it does not know.
QString ConverterName(const QString &encoding);
