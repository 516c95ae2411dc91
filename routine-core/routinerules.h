#pragma once
// Rules about routines that need no server: routine types, names, the file a
// routine is stored in, and the patterns of a routine mask. All texts are
// byte strings in the server's encoding.

#include <QByteArray>
#include <QList>

// The routine types the editor knows.
inline const QByteArray kRoutineTypeInt = "INT";  // routine source
inline const QByteArray kRoutineTypeMac = "MAC";  // macro source
inline const QByteArray kRoutineTypeInc = "INC";  // include source

// "INT", "MAC" or "INC" for a type text, ignoring case; a text starting with
// "." is read from the next (up to three) characters; anything else, and the
// empty text, gives "INT".
QByteArray NormalizeRoutineType(const QByteArray &text);

// An optional leading "%", then only ASCII letters and digits; 1 to 31
// characters in all ("%" alone is valid, so is a leading digit).
bool IsValidRoutineName(const QByteArray &name);

// The file name of a routine without directory: a leading "%" becomes "_",
// and ".m" is appended (%ABC -> _ABC.m).
QByteArray RoutineFileName(const QByteArray &name);

// The server file of a routine: `location` (a directory ending with "/")
// followed by RoutineFileName(name).
QByteArray RoutineServerFileName(const QByteArray &location, const QByteArray &name);

// `text` without its type suffix, the part from the last "." on.
QByteArray StripRoutineTypeSuffix(const QByteArray &text);

// Items of a comma text: separated by "," or by blanks (any byte up to the
// space), an item may be enclosed in double quotes (two quotes inside stand
// for one), an empty item between two commas is kept.
QList<QByteArray> CommaTextItems(const QByteArray &text);

// The routine-name patterns of a list mask, in order: ";" counts as ",";
// an empty (or all-blank) mask gives "*"; every item is trimmed, stripped of
// its type suffix twice (as the list loader does: A.B.INT gives A) and
// skipped when empty, because the server refuses an empty pattern.
QList<QByteArray> RoutineMaskPatterns(const QByteArray &mask);
