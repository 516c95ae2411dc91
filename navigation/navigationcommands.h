#pragma once
// The navigation commands as plain functions for the routine window: each
// takes what it needs and returns what the window has to do.
//
// What a window provides:
//   - Go to Definition (kGoToDefinitionKey, Ctrl+click): the session, its
//     TNavigationHistory, the caret's place (routine, 1-based line), the
//     caret's line text and column, and its own lines. On Target it opens
//     the target routine (LoadRoutine) and puts the caret on Target.Line;
//     otherwise it shows Message (information box) and stays.
//   - Back / Forward (kNavigateBackKey / kNavigateForwardKey, toolbar): the
//     history's Back/Forward with the caret's place; it opens the place
//     returned, and enables the actions from CanGoBack/CanGoForward.
//   - Find References (kFindReferencesKey, or a typed LABEL^ROUTINE):
//     ReferenceTargetAt gives the target under the caret; FindReferences
//     (references.h) lists the hits for the Search page.

#include "navigation/entryreference.h"
#include "navigation/navigationhistory.h"

#include <QList>
#include <QString>

#include <optional>

class TOskConnect;

struct TDefinitionJump {
    std::optional<TEntryTarget> Target;  // where to go, when the reference resolved
    QString Message;                     // otherwise what to tell the user
};

// Resolves the entry reference under the caret and, when it resolves,
// records the caret's place in `history` for Back.
TDefinitionJump GoToDefinition(TOskConnect &session, TNavigationHistory &history, const TNavigationPlace &caret,
                               const QString &caretLine, int caretColumn, const QList<QByteArray> &routineLines);

// The entry whose references to find from the caret: the reference under it
// (one without "^ROUTINE" belongs to `routine`), or the label the line
// starts with when the caret is on it. std::nullopt when there is neither.
std::optional<TEntryReference> ReferenceTargetAt(const QString &line, int column, const QByteArray &routine);
