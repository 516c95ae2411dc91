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
