/*
 * Wraps the two routine-window dialogs as one call each: each builds its dialog, runs it through
 * ExecDialog and turns an accepted result into plain data for the host.
 */
#include "navigation/ui/navigationdialogs.h"

#include "navigation/ui/historydialog.h"
#include "routine-core/routinefiles.h"
#include "session/ui/messages.h"

#include <QObject>

TServerComparison CompareWithServer(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                                    const QStringList &mine, QWidget *parent)
{
    const TRoutineText server = ReadRoutineSource(session, name, location);
    QStringList serverLines;
    for (const QByteArray &line : server.Lines)
        serverLines.append(QString::fromUtf8(line));

    TCompareDialog dialog(QString::fromUtf8(name), serverLines, mine, parent);
    TServerComparison comparison;
    // Set before the dialog runs, so even a cancelled comparison reports which server file was
    // shown.
    comparison.ServerStamp = server.Stamp;
    if (ExecDialog(dialog) != QDialog::Accepted)
        return comparison;
    comparison.Outcome = dialog.Outcome();
    comparison.Lines = dialog.Result();
    return comparison;
}

std::optional<QStringList> ShowRoutineHistory(const TLocalHistory &history, TOskConnect &session,
                                              const QByteArray &name, const QStringList &current, QWidget *parent)
{
    // Nothing to list, nothing to compare: said instead of an empty dialog.
    if (history.Versions(TLocalHistory::ServerKey(session), name).isEmpty()) {
        ShowInformation(QObject::tr("No version kept yet."));
        return std::nullopt;
    }
    // The same server key as in the emptiness check, so the dialog lists the versions that check
    // found.
    THistoryDialog dialog(history, TLocalHistory::ServerKey(session), name, current, parent);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.RestoredLines();
}
