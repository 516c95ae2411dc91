#pragma once
// Search and replace in the active editor window, and the search across the
// server's routines (Search in Files) with its hits in the Search list.
//
// The main window wires its handlers to these functions:
//   miSearch        -> ShowSearchDialog(host, false)
//   miReplace       -> ShowSearchDialog(host, true)
//   miSearchAgain   -> SearchAgain(host)
//   miSearchInFiles -> SearchInRoutines(host)
// The search state lives with the host's window (SearchState); its first use reads
// the stored search options.

#include <QString>

class QsciScintilla;
class TRoutineHost;

struct TSearchState {
    bool FromCaret = false;        // the next in-editor search starts at the caret
    bool FromCaretOption = false;  // the dialog's "Search from caret" box
    bool CaseSensitive = false;
    bool WholeWords = false;
    bool RegularExpression = false;
    bool SelectedOnly = false;
    bool Backwards = false;
    QString SearchText;
    QString ReplaceText;
    QString RoutineType = QStringLiteral("MAC");
    int Occurrences = 0;
    int Routines = 0;
};

// The search state of `host`'s window, created from the stored settings at first use.
TSearchState &SearchState(TRoutineHost &host);

// Search... (replace = false) and Replace... (replace = true).
void ShowSearchDialog(TRoutineHost &host, bool replace);
// Search Again: the last search text in the stored direction.
void SearchAgain(TRoutineHost &host);
// One search (and with `replace`, replace-all with a prompt for each
// occurrence) in `editor` with the state's text and options. Returns the
// number of occurrences found (replaced or not); 0 after the "not found"
// message or when the user declined the whole-text question.
int DoSearch(QsciScintilla &editor, TSearchState &state, bool replace, bool backwards);
// Search in Files.
void SearchInRoutines(TRoutineHost &host);
