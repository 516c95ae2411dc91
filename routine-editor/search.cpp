/*
 * Runs the routine editor's text searches: find and replace in the active editor window, and the
 * search across the server's routines. One TSearchState per main window, kept in a hidden child
 * object, carries the text and options between the dialogs, Search Again and DoSearch. The first
 * lookup fills that state from the stored settings, and each accepted dialog writes the options
 * and text histories back both to the stored settings and to the editor settings. DoSearch drives
 * QScintilla's find calls and, for replace, walks the matches inside one undo action.
 * SearchInRoutines hands text and mask to SearchRoutines and streams result lines into the Search
 * output list under a cancelable progress dialog.
 */
#include "routine-editor/search.h"

#include "routine-editor/childform.h"
#include "routine-core/searchfiles.h"
#include "routine-editor/routinehost.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/routinedocument.h"
#include "session/ui/waitscope.h"
#include "routine-editor/searchdialogs.h"
#include "session/oskconnect.h"
#include "session/settings.h"
#include "session/textconv.h"
#include "session/ui/messages.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QProgressDialog>
#include <QScreen>
#include <QTabWidget>

#include <memory>

namespace {

// Holds the state as a child of the main window, so it lives and dies with it.
class TSearchStateHolder : public QObject {
public:
    using QObject::QObject;
    // The single search state of the window that owns this holder.
    TSearchState State;
};

// Each option goes both to the stored settings and to the in-memory editor settings so the two
// agree. The routine search passes false because its dialog hides the caret, selection and
// direction controls, which must then keep their stored values.
void StoreSearchOptions(TRoutineHost &form, const TSearchState &s, bool withCaretAndDirection)
{
    TEditorSettings &settings = form.Settings();
    if (withCaretAndDirection) {
        WriteBoolSetting(QStringLiteral("SearchBackwards"), s.Backwards);
        settings.SearchBackwards = s.Backwards;
    }
    WriteBoolSetting(QStringLiteral("SearchCaseSensitive"), s.CaseSensitive);
    WriteBoolSetting(QStringLiteral("SearchWholeWords"), s.WholeWords);
    settings.SearchCaseSensitive = s.CaseSensitive;
    settings.SearchWholeWords = s.WholeWords;
    if (withCaretAndDirection) {
        WriteBoolSetting(QStringLiteral("SearchFromCursor"), s.FromCaretOption);
        WriteBoolSetting(QStringLiteral("SearchInSelectionOnly"), s.SelectedOnly);
        settings.SearchFromCursor = s.FromCaretOption;
        settings.SearchInSelectionOnly = s.SelectedOnly;
    }
    WriteBoolSetting(QStringLiteral("SearchRegularExpression"), s.RegularExpression);
    settings.SearchRegularExpression = s.RegularExpression;
}

void StoreHistory(QString &field, const QString &name, const QStringList &history)
{
    // The serialized history string is kept in the settings field and written under `name`, so
    // both hold the same text.
    field = StoredHistory(history);
    WriteSetting(name, field);
}

// The combo's list after OK: the old entries cut to 31, the entry equal to the
// untrimmed text taken out, `text` on top.
QStringList ListAfterOk(const QComboBox &combo, const QString &text)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return PushHistory(items, text, combo.currentText());
}

// The occurrence's rectangle in global coordinates.
QRect OccurrenceRect(QsciScintilla &editor)
{
    // The current selection is the occurrence just found, so its ends give the rectangle. The
    // height is the text height of the first line, and the width is at least 1 because a match
    // spanning lines can end left of where it starts.
    const long start = editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    const long end = editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
    const int x1 = int(editor.SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, start));
    const int y1 = int(editor.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, start));
    const int x2 = int(editor.SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, end));
    const int h = int(editor.SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0UL, 0L));
    const QPoint topLeft = editor.viewport()->mapToGlobal(QPoint(x1, y1));
    return QRect(topLeft, QSize(qMax(1, x2 - x1), qMax(1, h)));
}

}  // namespace

TSearchState &SearchState(TRoutineHost &form)
{
    // The holder has no meta-object of its own: find it by name, check its type.
    const QString name = QStringLiteral("oskSearchState");
    if (auto *holder = dynamic_cast<TSearchStateHolder *>(form.EditorPages().window()->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)))
        return holder->State;
    // First use for this window: the holder is parented to the window so it is deleted with it,
    // and the state is seeded from the editor settings. FromCaret and FromCaretOption both start
    // from SearchFromCursor.
    auto *holder = new TSearchStateHolder(form.EditorPages().window());
    holder->setObjectName(name);
    TSearchState &s = holder->State;
    const TEditorSettings &settings = form.Settings();
    s.FromCaret = settings.SearchFromCursor;
    s.FromCaretOption = settings.SearchFromCursor;
    s.CaseSensitive = settings.SearchCaseSensitive;
    s.WholeWords = settings.SearchWholeWords;
    s.RegularExpression = settings.SearchRegularExpression;
    s.SelectedOnly = settings.SearchInSelectionOnly;
    s.Backwards = settings.SearchBackwards;
    s.RoutineType = settings.SearchRoutineType;
    return s;
}

void ShowSearchDialog(TRoutineHost &form, bool replace)
{
    // Without an active editor window neither dialog is shown.
    TChildForm *window = ActiveEditor(form);
    if (!window)
        return;
    TSearchState &s = SearchState(form);
    std::unique_ptr<TTextSearchDialog> dialog;
    TTextReplaceDialog *replaceDialog = nullptr;
    // The unique_ptr owns either dialog through the base type; replaceDialog keeps typed access to
    // the replace-only history and text, and stays null for a plain search.
    if (replace) {
        auto d = std::make_unique<TTextReplaceDialog>(form.EditorPages().window());
        replaceDialog = d.get();
        dialog = std::move(d);
    } else {
        dialog = std::make_unique<TTextSearchDialog>(form.EditorPages().window());
    }
    // The direction comes from the stored setting, not from the state, unlike the other options.
    dialog->SetBackwards(ReadBoolSetting(QStringLiteral("SearchBackwards"), false));
    dialog->cbCaseSensitive->setChecked(s.CaseSensitive);
    dialog->cbWholeWords->setChecked(s.WholeWords);
    dialog->cbFromCaret->setChecked(s.FromCaretOption);
    dialog->cbSelectedOnly->setChecked(s.SelectedOnly);
    dialog->cbRegularExpression->setChecked(s.RegularExpression);
    dialog->SetSearchHistory(HistoryEntries(ReadSetting(QStringLiteral("SearchTextHistory"), QString())));
    if (replaceDialog)
        replaceDialog->SetReplaceHistory(HistoryEntries(ReadSetting(QStringLiteral("ReplaceTextHistory"), QString())));
    // Cancelling leaves the state, the settings and the histories untouched.
    if (ExecDialog(*dialog) != QDialog::Accepted)
        return;

    TEditorSettings &settings = form.Settings();
    // The search text is trimmed before it is kept and pushed onto the history; the replace text
    // below is kept exactly as typed.
    s.SearchText = dialog->SearchText().trimmed();
    StoreHistory(settings.SearchTextHistory, QStringLiteral("SearchTextHistory"),
                 ListAfterOk(*dialog->cbSearchText, s.SearchText));
    if (replaceDialog) {
        s.ReplaceText = replaceDialog->ReplaceText();
        StoreHistory(settings.ReplaceTextHistory, QStringLiteral("ReplaceTextHistory"),
                     ListAfterOk(*replaceDialog->cbReplaceText, s.ReplaceText));
    }
    s.Backwards = dialog->Backwards();
    s.CaseSensitive = dialog->cbCaseSensitive->isChecked();
    s.WholeWords = dialog->cbWholeWords->isChecked();
    // An explicit search resets FromCaret to whatever the dialog option says.
    s.FromCaret = s.FromCaretOption = dialog->cbFromCaret->isChecked();
    s.SelectedOnly = dialog->cbSelectedOnly->isChecked();
    s.RegularExpression = dialog->cbRegularExpression->isChecked();
    StoreSearchOptions(form, s, true);

    // The options and histories are already stored even when the search text turns out blank.
    if (s.SearchText.isEmpty()) {
        ShowWarning(QStringLiteral("The search string cannot be blank."));
        return;
    }
    DoSearch(window->Editor(), s, replace, s.Backwards);
    // After the dialog's first search, Search Again always continues from the caret, whatever the
    // option says.
    s.FromCaret = true;
}

void SearchAgain(TRoutineHost &form)
{
    TChildForm *window = ActiveEditor(form);
    if (!window)
        return;
    TSearchState &s = SearchState(form);
    DoSearch(window->Editor(), s, false, s.Backwards);
}

int DoSearch(QsciScintilla &editor, TSearchState &s, bool replace, bool backwards)
{
    const bool forward = !backwards;
    bool inSelection = false;
    if (s.SelectedOnly) {
        // A selection equal to the search text counts as the previous hit rather than as a scope,
        // so only a different selection restricts the search. Otherwise the user is asked; No
        // returns 0, while Yes clears SelectedOnly in the state for later searches too, without
        // touching the stored setting.
        if (editor.hasSelectedText() && editor.selectedText() != s.SearchText) {
            inSelection = true;
        } else {
            if (ShowMessageBox(miWarning, QStringLiteral("There is no selection available, search whole text?"),
                               mbYes | mbNo) != mbYes)
                return 0;
            s.SelectedOnly = false;
        }
    }

    int selLine1 = 0, selIndex1 = 0, selLine2 = 0, selIndex2 = 0;
    editor.getSelection(&selLine1, &selIndex1, &selLine2, &selIndex2);
    // QScintilla reports -1 for every selection value when nothing is selected; the caret then
    // stands in for both ends.
    if (selLine1 < 0) {
        editor.getCursorPosition(&selLine1, &selIndex1);
        selLine2 = selLine1;
        selIndex2 = selIndex1;
    }

    bool found = false;
    const bool re = s.RegularExpression;
    if (inSelection) {
        found = editor.findFirstInSelection(s.SearchText, re, s.CaseSensitive, s.WholeWords, forward, true);
    } else {
        int line = 0, index = 0;
        if (s.FromCaret) {
            // Forward from the end of the selection (the previous hit), backward from its start.
            line = forward ? selLine2 : selLine1;
            index = forward ? selIndex2 : selIndex1;
        } else if (!forward) {
            line = qMax(0, editor.lines() - 1);
            index = editor.text(line).size();
        }
        // Wrapping is off, so the search stops at the end, or at the start going backward, instead
        // of coming round again.
        found = editor.findFirst(s.SearchText, re, s.CaseSensitive, s.WholeWords, false, forward, line, index, true);
    }

    if (!found) {
        // On a miss the caret returns to the start of the old selection, or to where the caret
        // was.
        ShowInformation(QStringLiteral("Search text \"") + s.SearchText + QStringLiteral("\" not found."));
        editor.setCursorPosition(selLine1, selIndex1);
        return 0;
    }
    // A plain search stops at the first hit, now selected, and counts it as 1.
    if (!replace)
        return 1;

    // Replace all, with a question for every occurrence until "Yes to all".
    std::unique_ptr<TConfirmReplaceDialog> confirm;
    // The count includes every match visited: replaced, declined, already equal to the
    // replacement, or the one cancelled at. Example: three matches answered Yes, No, Cancel return
    // 3.
    int count = 0;
    bool all = false;
    long lastStart = -1;
    // All replacements form one undo step; the catch closes the undo action before rethrowing so
    // the editor is not left inside an open action.
    editor.beginUndoAction();
    try {
        while (found) {
            ++count;
            const long start = editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
            const long end = editor.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
            // An empty match at the same place again would never end.
            if (start == end && start == lastStart)
                break;
            lastStart = start;
            // A match that already reads as the replacement is passed over without a question.
            if (editor.selectedText() != s.ReplaceText) {
                int answer = TConfirmReplaceDialog::crYes;
                if (!all) {
                    // The confirmation dialog is built once, on the first question, and moved
                    // beside each new occurrence before being shown again.
                    if (!confirm) {
                        confirm = std::make_unique<TConfirmReplaceDialog>(editor.window());
                        confirm->SetQuestion(QStringLiteral("Replace this occurence of \"%1\"?").arg(s.SearchText));
                    }
                    QScreen *screen = editor.screen() ? editor.screen() : QGuiApplication::primaryScreen();
                    confirm->PlaceBeside(OccurrenceRect(editor), screen ? screen->availableGeometry() : QRect());
                    answer = ExecDialog(*confirm);
                }
                // Cancel stops at once; Yes to all replaces this match and suppresses every later
                // question; No only moves on.
                if (answer == TConfirmReplaceDialog::crCancel)
                    break;
                if (answer == TConfirmReplaceDialog::crYesToAll)
                    all = true;
                if (answer == TConfirmReplaceDialog::crYes || answer == TConfirmReplaceDialog::crYesToAll)
                    editor.replace(s.ReplaceText);
            }
            // findNext repeats the last find with the same options and direction.
            found = editor.findNext();
        }
    } catch (...) {
        editor.endUndoAction();
        throw;
    }
    editor.endUndoAction();
    return count;
}

void SearchInRoutines(TRoutineHost &form)
{
    TTimerSuspension timers(form);
    TSearchState &s = SearchState(form);
    TRoutineSearchDialog dialog(form.EditorPages().window());
    dialog.SetSearchHistory(HistoryEntries(ReadSetting(QStringLiteral("SearchTextHistory"), QString())));
    dialog.SetRoutineHistory(HistoryEntries(ReadSetting(QStringLiteral("SearchRoutinesMask"), QString())));
    // The dialog starts from the state, not from the settings.
    dialog.SelectRoutineType(s.RoutineType);
    dialog.cbCaseSensitive->setChecked(s.CaseSensitive);
    dialog.cbWholeWords->setChecked(s.WholeWords);
    dialog.cbRegularExpression->setChecked(s.RegularExpression);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // A blank search text returns before any option or history is stored.
    if (dialog.SearchText().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("The search string cannot be blank."));
        return;
    }
    // An empty mask searches every routine.
    QString mask = dialog.RoutineMask().trimmed();
    if (mask.isEmpty())
        mask = QStringLiteral("*");

    TEditorSettings &settings = form.Settings();
    s.CaseSensitive = dialog.cbCaseSensitive->isChecked();
    s.WholeWords = dialog.cbWholeWords->isChecked();
    s.RegularExpression = dialog.cbRegularExpression->isChecked();
    StoreSearchOptions(form, s, false);
    // The histories are read back from the dialog's combos, whose accept already moved the entered
    // text to the top.
    StoreHistory(settings.SearchTextHistory, QStringLiteral("SearchTextHistory"), dialog.SearchHistory());
    StoreHistory(settings.SearchRoutinesMask, QStringLiteral("SearchRoutinesMask"), dialog.RoutineHistory());
    s.RoutineType = dialog.cbRoutineType->currentText();
    settings.SearchRoutineType = s.RoutineType;
    WriteSetting(QStringLiteral("SearchRoutineType"), s.RoutineType);
    // The search text is kept as typed; only the blank check used the trimmed form.
    s.SearchText = dialog.SearchText();

    form.ShowOutputPage(TRoutineHost::opSearch);
    QListWidget &list = form.OutputList(TRoutineHost::opSearch);
    // Each line is appended and made current, so the list scrolls to the newest output.
    const auto add = [&list](const QString &line) {
        list.addItem(line);
        list.setCurrentRow(list.count() - 1);
    };
    const TTextSearchEngine engine(s.SearchText, s.CaseSensitive, s.WholeWords, s.RegularExpression);
    s.Occurrences = 0;
    s.Routines = 0;
    // A blank line separates this search from earlier output in the list.
    if (list.count() > 0)
        add(QString());
    const QStringList types = SearchTypesForIndex(dialog.cbRoutineType->currentIndex());
    add(SearchingLine(s.SearchText, mask, types));

    bool cancelled = false;
    try {
        // An invalid pattern is reported through the catch below as a "Search error:" line, before
        // any request is made.
        if (!engine.IsValid())
            throw std::runtime_error(engine.ErrorString().toStdString());
        TWaitCursor waitCursor;
        // A range of 0..0 shows a busy indicator until the first progress call sets the maximum; a
        // minimum duration of 0 shows the dialog at once.
        QProgressDialog progress(QStringLiteral("Searching routines..."), QStringLiteral("Cancel"), 0, 0,
                                 form.EditorPages().window());
        progress.setObjectName(QStringLiteral("SearchProgress"));
        progress.setWindowTitle(QStringLiteral("Search in Files"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setValue(0);

        // The same search as osk search: plain text is narrowed on the
        // server, every hit is confirmed here.
        TRoutineSearch search;
        search.Text = s.SearchText;
        search.Mask = mask;
        search.Types = types;
        search.CaseSensitive = s.CaseSensitive;
        search.WholeWords = s.WholeWords;
        search.RegularExpression = s.RegularExpression;
        QElapsedTimer sinceRepaint;
        sinceRepaint.start();
        // The progress callback repaints and processes events at most every 50 ms, and always on
        // the final step; processing events is what lets a Cancel click register. Returning false
        // once Cancel was pressed asks SearchRoutines to stop.
        const TRoutineSearchTotals totals = SearchRoutines(form.Session(), search, add, [&](int done, int total) {
            if (sinceRepaint.elapsed() >= 50 || done == total) {
                progress.setMaximum(total);
                progress.setLabelText(QStringLiteral("Searching routines: %1 of %2 done.").arg(done).arg(total));
                progress.setValue(done);
                QApplication::processEvents();
                sinceRepaint.restart();
            }
            return !progress.wasCanceled();
        });
        s.Occurrences = totals.Occurrences;
        s.Routines = totals.Routines;
        cancelled = totals.Cancelled;
        // A cancelled search still reports totals for what was found before it stopped.
        if (cancelled)
            add(QStringLiteral("Search cancelled."));
        add(SearchTotalsLine(s.Occurrences, s.Routines));
    } catch (const std::exception &error) {
        add(QStringLiteral("Search error: ") + QString::fromUtf8(error.what()));
    }
    // Ensures the last line is current even when an error line ended the output.
    list.setCurrentRow(list.count() - 1);
}
