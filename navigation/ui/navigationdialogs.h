#pragma once
// The two popup commands of a routine window as one call each, for the host
// that wires them (both run their dialog through the message layer).
//
// "Compare with Server", and the change check's third answer "Compare":
//   const TServerComparison c = CompareWithServer(session, name, location, editorLines, window);
//   TakeServer: put c.Lines into the editor, clear its modified flag, ModStamp := c.ServerStamp.
//   KeepMine:   put c.Lines into the editor (blocks copied across included), keep it modified,
//               ModStamp := c.ServerStamp (the user has seen that version; the next save replaces it).
//   Cancelled:  leave the editor alone (for the change check, as the answer "No").
//
// "History...":
//   if (const auto lines = ShowRoutineHistory(history, session, name, editorLines, window))
//       put *lines into the editor and set its modified flag (the user then saves it).

#include "navigation/localhistory.h"
#include "navigation/ui/comparewidget.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

class QWidget;
class TOskConnect;

struct TServerComparison {
    TCompareDialog::TOutcome Outcome = TCompareDialog::Cancelled;
    QStringList Lines;       // the text settled on; empty when cancelled
    QByteArray ServerStamp;  // the stamp of the server's file that was shown
};

// Reads routine `name` (local text) from `location` (its directory; empty:
// asked from the server) and shows it beside `mine`.
TServerComparison CompareWithServer(TOskConnect &session, const QByteArray &name, const QByteArray &location,
                                    const QStringList &mine, QWidget *parent = nullptr);

// Lists the versions of `name` kept for this session's server; the lines of
// the version to restore, or std::nullopt when the user closes the dialog.
// With no version kept, says "No version kept yet." instead.
std::optional<QStringList> ShowRoutineHistory(const TLocalHistory &history, TOskConnect &session,
                                              const QByteArray &name, const QStringList &current,
                                              QWidget *parent = nullptr);
