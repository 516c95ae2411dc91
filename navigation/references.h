#pragma once
// Finding the calls of one entry (LABEL^ROUTINE) across the server's
// routines. The candidate lines come from the Search in Files reading (the
// routine list of one %RSEL run, the sources a batch of files per request);
// each line that mentions the label is then confirmed with the tokenizer, so
// a comment or a string naming the entry does not count. A reference without
// "^ROUTINE" counts inside the target routine itself (D TOTAL inside DEMO).
// Offsets do not matter: TOTAL+2^DEMO is a reference to TOTAL^DEMO.
//
// What a host provides: the session and the target (a typed LABEL^ROUTINE,
// or the label under the caret with the window's routine filled in). It
// shows each hit as ReferenceHitLine gives it in the Search page, where a
// double click opens the routine at the line (the Search page's "File
// NAME.TYPE, line N: text" form, which Go to Line already reads).

#include "navigation/entryreference.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TOskConnect;

struct TReferenceHit {
    QByteArray Routine;
    int Line = 0;     // 1-based
    QByteArray Text;  // server encoding
};

// The routine type shown in hit lines: GT.M keeps one source per routine.
inline constexpr char kReferenceRoutineType[] = "INT";

// Whether `line` of routine `lineRoutine` holds an entry reference to
// `target` (whose Routine must be set).
bool LineReferencesEntry(TEntryReferenceScanner &scanner, const QByteArray &line, const QByteArray &lineRoutine,
                         const TEntryReference &target);

// The hits in the routines matching `mask`, in routine-name and line order.
// `onHit`, when given, sees each hit as it is found and returns false to
// stop the search. Throws std::invalid_argument for a target without a
// routine, and the session's errors.
QList<TReferenceHit> FindReferences(TOskConnect &session, const TEntryReference &target,
                                    const std::function<bool(const TReferenceHit &)> &onHit = {},
                                    const QByteArray &mask = "*");

// "File NAME.INT, line N: text", the text converted from the server's encoding.
QString ReferenceHitLine(const TReferenceHit &hit);
