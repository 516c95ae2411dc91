/*
 * Glue between the caret and navigation. GoToDefinition finds the reference at the caret, resolves
 * it, and records the caret in the history only when the jump succeeds. ReferenceTargetAt turns
 * the caret position into a plain LABEL^ROUTINE. It falls back to the line's own label when no
 * reference is under the caret.
 */
#include "navigation/navigationcommands.h"

#include "routine-core/labels.h"

TDefinitionJump GoToDefinition(TOskConnect &session, TNavigationHistory &history, const TNavigationPlace &caret,
                               const QString &caretLine, int caretColumn, const QList<QByteArray> &routineLines)
{
    TDefinitionJump jump;
    const auto reference = EntryReferenceAt(caretLine, caretColumn);
    if (!reference) {
        jump.Message = QStringLiteral("No entry reference at the caret.");
        return jump;
    }
    const TEntryTarget target = ResolveOnServer(session, *reference, caret.Routine, routineLines);
    if (!target.Resolved()) {
        jump.Message = UnresolvedMessage(*reference, target);
        return jump;
    }
    // The caret is pushed before returning, so going back returns to where the jump started.
    // Failed lookups leave the history untouched.
    history.Jumped(caret);
    jump.Target = target;
    return jump;
}

std::optional<TEntryReference> ReferenceTargetAt(const QString &line, int column, const QByteArray &routine)
{
    if (auto reference = EntryReferenceAt(line, column)) {
        if (reference->Routine.isEmpty())
            reference->Routine = routine;
        // The offset and the $$ form are dropped, so the result names only the label and routine.
        reference->Offset = 0;
        reference->HasOffset = false;
        reference->Extrinsic = false;
        if (reference->Routine.isEmpty())
            return std::nullopt;
        return reference;
    }
    const QString label = LabelPart(line);
    // The fallback applies only while the caret is within or just after the label at the line's
    // start.
    if (label.isEmpty() || routine.isEmpty() || column < 0 || column > label.size())
        return std::nullopt;
    TEntryReference reference;
    reference.Label = label.toLatin1();
    reference.Routine = routine;
    return reference;
}
