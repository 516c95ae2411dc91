// The main window's navigation against a real GT.M server: go to definition
// by key and Ctrl+click, Back and Forward, references in the Search page,
// the change check's answers, the local history a save or a reload keeps,
// and Search in Files without a mask.

#include "reapp.h"
#include "support/gtmserver.h"

#include "navigation/localhistory.h"
#include "navigation/navigationkeys.h"
#include "navigation/ui/comparewidget.h"
#include "navigation/ui/historydialog.h"
#include "routine-editor/childform.h"
#include "routine-editor/mainform.h"
#include "routine-editor/navigationactions.h"
#include "routine-editor/routinecommands.h"
#include "routine-core/routinefiles.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/search.h"
#include "routine-editor/searchdialogs.h"
#include "session/oskconnect.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Fixture for the navigation tests. Each test gets its own settings and local-history directories
// and a main window connected to the GT.M server, shown and active. The window's change-check
// timer and routine-list loader are stopped, so the tests run those steps themselves.
class NavigationWindowTest : public GtmServerTest {
protected:
    // The settings directory is set before the window is built, so the window reads and writes
    // only the temporary one. Stray message boxes become test failures through OnFailure.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        EnsureApp();
        ASSERT_TRUE(m_settingsDir.isValid());
        ASSERT_TRUE(m_historyDir.isValid());
        SetSettingsDirectory(m_settingsDir.path());
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        m_form = std::make_unique<TMainForm>(QStringList{QStringLiteral("--no-welcome")});
        server().connect(m_form->Session());
        ASSERT_TRUE(m_form->Session().Active());
        ASSERT_NE(m_form->Navigation(), nullptr);
        // Kept versions go to a directory of this test only, so every test starts with an empty
        // local history. HistoryWithNothingKeptSaysSo relies on this.
        m_form->Navigation()->SetLocalHistory(TLocalHistory(m_historyDir.path()));
        // Shown, the window asks for a connection: the open session stays.
        m_messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
        m_form->show();
        // Key clicks go to the focused widget of the active window, so the window must be exposed
        // and active before Key() can reach an editor.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        QApplication::setActiveWindow(m_form.get());
        // The timer becoming active shows the window has finished starting up. The wait allows up
        // to 10000 ms before the timer is stopped again.
        ASSERT_TRUE(WaitUntil([&] { return m_form->CheckUpdate->isActive(); }, 10000));
        // The tests run the change check themselves.
        m_form->CheckUpdate->stop();
        // Stops the routine list load the window began, so it does not run in the background of a
        // test.
        m_form->Loader().Stop();
    }
    void TearDown() override
    {
        // The window is destroyed while the temporary settings directory is still in effect. Only
        // then is the directory reset.
        m_form.reset();
        SetSettingsDirectory(QString());
    }

    // Loads `name` as an INT routine and returns the editor window showing it.
    TChildForm &Open(const QString &name)
    {
        LoadRoutine(*m_form, name, QStringLiteral("INT"), QString());
        TChildForm *w = FindOpenEditor(*m_form, name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return *w;
    }
    // The 0-based line of `window` containing `text`, and the caret put just
    // inside it (after its first two characters).
    int PutCaretIn(TChildForm &window, const QString &text)
    {
        const QStringList lines = window.Lines();
        // The first line that contains `text` wins. For example, if " S X=$$TOTAL^DEMO(A)" holds
        // "TOTAL^DEMO" at index 7, the caret goes to column 9, inside the name, where go to
        // definition sees the reference.
        for (int i = 0; i < lines.size(); ++i) {
            const int at = lines[i].indexOf(text);
            if (at >= 0) {
                window.Editor().setCursorPosition(i, at + 2);
                return i;
            }
        }
        // -1 records a failure, and callers assert a line of 0 or more before using it.
        ADD_FAILURE() << "no line with " << text.toStdString();
        return -1;
    }
    // The 0-based line that starts with `label`, or -1. The next character must not be a letter or
    // digit, so "TOTAL" matches "TOTAL(A,B)" but not "TOTALS".
    static int LabelLine(TChildForm &window, const QString &label)
    {
        const QStringList lines = window.Lines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(label) && !lines[i].at(label.size()).isLetterOrNumber())
                return i;
        return -1;
    }
    // The 0-based line of the editor's caret, as QScintilla reports it.
    static int CaretLine(TChildForm &window)
    {
        int line = 0, index = 0;
        window.Editor().getCursorPosition(&line, &index);
        return line;
    }
    // The 0-based index of the caret within its line.
    static int CaretColumn(TChildForm &window)
    {
        int line = 0, index = 0;
        window.Editor().getCursorPosition(&line, &index);
        return index;
    }
    // The editor window the main form treats as active, or null.
    TChildForm *Active() const { return ActiveEditor(*m_form); }
    // Another user writes `lines` as routine `name` on the server, with a
    // stamp of its own (stamps count seconds).
    void WriteElsewhere(const QString &name, const QString &location, const QStringList &lines)
    {
        TOskConnect other;
        server().connect(other);
        QTest::qWait(1100);
        WriteRoutineText(other, name.toUtf8(), location.toUtf8(), LinesAsBytes(lines));
    }
    // The newest version of `name` kept in the local history.
    QByteArray NewestKept(const QByteArray &name)
    {
        const TLocalHistory &history = m_form->Navigation()->LocalHistory();
        const QString key = TLocalHistory::ServerKey(m_form->Session());
        const QList<THistoryVersion> versions = history.Versions(key, name);
        return versions.isEmpty() ? QByteArray() : history.Read(key, name, versions.first().Id);
    }
    // Focusing the editor first makes the key click land on it. processEvents() then runs whatever
    // the shortcut set off before the caller checks the result.
    void Key(QKeyCombination key)
    {
        TChildForm *w = Active();
        ASSERT_NE(w, nullptr);
        w->Editor().setFocus();
        QTest::keyClick(&w->Editor(), key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_historyDir;
    TScriptedMessages m_messages;
    TScopedMessageLayer m_layer{m_messages};
    std::unique_ptr<TMainForm> m_form;
};

// Checks that the Navigate menu, the shortcuts and the toolbar buttons are tied to the four
// navigation actions.
TEST_F(NavigationWindowTest, MenuToolbarAndKeysAreWired)
{
    TNavigationActions &nav = *m_form->Navigation();
    auto *menu = m_form->findChild<QMenu *>(QStringLiteral("mnNavigate"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(m_form->menuBar()->actions().contains(menu->menuAction()));
    for (QAction *a : {nav.GoToDefinitionAction, nav.FindReferencesAction, nav.BackAction, nav.ForwardAction})
        EXPECT_TRUE(menu->actions().contains(a)) << a->text().toStdString();
    EXPECT_EQ(nav.GoToDefinitionAction->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(nav.FindReferencesAction->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F12));
    EXPECT_EQ(nav.BackAction->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(nav.ForwardAction->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));

    // No other action of the window answers the same keys.
    for (QAction *mine : {nav.GoToDefinitionAction, nav.FindReferencesAction, nav.BackAction, nav.ForwardAction})
        for (QAction *other : m_form->findChildren<QAction *>()) {
            if (other != mine && !other->shortcut().isEmpty()) {
                EXPECT_NE(other->shortcut(), mine->shortcut())
                    << other->objectName().toStdString() << " takes " << mine->text().toStdString() << "'s key";
            }
        }

    for (QAction *a : {nav.BackAction, nav.ForwardAction}) {
        QWidget *button = m_form->ToolBar->widgetForAction(a);
        ASSERT_NE(button, nullptr) << a->text().toStdString();
        EXPECT_EQ(button->accessibleName(), a->text());
        // Nothing has been visited yet, so neither Back nor Forward has a place to go.
        EXPECT_FALSE(a->isEnabled());
    }
}

TEST_F(NavigationWindowTest, GoToDefinitionOpensTheTargetAndBackAndForwardWalkTheJump)
{
    TChildForm &calc = Open(QStringLiteral("CALC"));
    const int callLine = PutCaretIn(calc, QStringLiteral("TOTAL^DEMO"));
    ASSERT_GE(callLine, 0);
    const int callColumn = CaretColumn(calc);
    ASSERT_GT(callColumn, 0);

    // The definition of TOTAL^DEMO opens DEMO as the active page, with the caret on the TOTAL
    // label. This one jump enables Back but not Forward.
    Key(kGoToDefinitionKey);
    TChildForm *demo = FindOpenEditor(*m_form, QStringLiteral("DEMO"));
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(Active(), demo);
    const int totalLine = LabelLine(*demo, QStringLiteral("TOTAL"));
    ASSERT_GT(totalLine, 0);
    EXPECT_EQ(CaretLine(*demo), totalLine);
    EXPECT_TRUE(m_form->Navigation()->BackAction->isEnabled());
    EXPECT_FALSE(m_form->Navigation()->ForwardAction->isEnabled());

    // Forward comes back to where Back left, column included.
    demo->Editor().setCursorPosition(totalLine, 3);
    Key(kNavigateBackKey);
    EXPECT_EQ(Active(), &calc);
    EXPECT_EQ(CaretLine(calc), callLine);
    EXPECT_EQ(CaretColumn(calc), callColumn);
    // After Back, CALC is the oldest place visited, so Back is disabled again.
    EXPECT_FALSE(m_form->Navigation()->BackAction->isEnabled());
    EXPECT_TRUE(m_form->Navigation()->ForwardAction->isEnabled());

    Key(kNavigateForwardKey);
    EXPECT_EQ(Active(), demo);
    EXPECT_EQ(CaretLine(*demo), totalLine);
    EXPECT_EQ(CaretColumn(*demo), 3);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();
}

TEST_F(NavigationWindowTest, CtrlClickOnAReferenceGoesToItsDefinition)
{
    TChildForm &calc = Open(QStringLiteral("CALC"));
    const int callLine = PutCaretIn(calc, QStringLiteral("TOTAL^DEMO"));
    ASSERT_GE(callLine, 0);
    int line = 0, index = 0;
    calc.Editor().getCursorPosition(&line, &index);
    QsciScintilla &editor = calc.Editor();
    editor.ensureLineVisible(line);
    QCoreApplication::processEvents();
    // Converts the caret's position into viewport pixels. The +2 and +4 offsets put the point
    // inside the character's glyph, below the top edge of the line.
    const long pos = editor.positionFromLineIndex(line, index);
    const QPoint at(int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos)) + 2,
                    int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) + 4);
    // The caret is moved away, so only the click's position can select the reference.
    editor.setCursorPosition(0, 0);

    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    // The jump after a click is polled for, for up to 10000 ms, rather than checked at once.
    ASSERT_TRUE(WaitUntil([&] { return FindOpenEditor(*m_form, QStringLiteral("DEMO")) != nullptr; }, 10000));
    TChildForm *demo = FindOpenEditor(*m_form, QStringLiteral("DEMO"));
    EXPECT_EQ(Active(), demo);
    EXPECT_EQ(CaretLine(*demo), LabelLine(*demo, QStringLiteral("TOTAL")));

    // A Ctrl+click off any reference (in the routine's first line comment)
    // asks nothing and goes nowhere.
    m_form->EditorPages().setCurrentWidget(&calc);
    const long commentPos = editor.positionFromLineIndex(0, calc.Lines().first().size() - 1);
    const QPoint onComment(int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, commentPos)),
                           int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, commentPos)) + 4);
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ControlModifier, onComment);
    // Leaves 50 ms for any jump to happen before checking that none did.
    QTest::qWait(50);
    EXPECT_EQ(Active(), &calc);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();

    // A plain click only moves the caret.
    m_form->EditorPages().setCurrentWidget(&calc);
    const int pages = m_form->EditorPages().count();
    // The same point as the Ctrl+click, now without Ctrl.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(Active(), &calc);
    EXPECT_EQ(CaretLine(calc), callLine);
    EXPECT_EQ(m_form->EditorPages().count(), pages);
}

TEST_F(NavigationWindowTest, AnUnresolvedReferenceNamesTheMissingPartAndStays)
{
    TChildForm &calc = Open(QStringLiteral("CALC"));
    QStringList lines = calc.Lines();
    // In this line, index 5 falls in "NOSUCH" and index 18 falls in "TOTAL" of "TOTAL^NOSUCHRT".
    // The first is a missing label in an existing routine; the second is a missing routine.
    lines.append(QStringLiteral(" D NOSUCH^DEMO,TOTAL^NOSUCHRT"));
    calc.SetLines(lines);
    const int pages = m_form->EditorPages().count();

    calc.Editor().setCursorPosition(int(lines.size()) - 1, 5);
    Key(kGoToDefinitionKey);
    calc.Editor().setCursorPosition(int(lines.size()) - 1, 18);
    Key(kGoToDefinitionKey);

    const QStringList texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("NOSUCH"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("NOSUCHRT"))) << texts[1].toStdString();
    EXPECT_EQ(Active(), &calc);
    EXPECT_EQ(m_form->EditorPages().count(), pages);
    // Failed jumps record no place, so Back stays disabled.
    EXPECT_FALSE(m_form->Navigation()->BackAction->isEnabled());
}

TEST_F(NavigationWindowTest, FindReferencesListsHitsInTheSearchPageThatOpenOnDoubleClick)
{
    TChildForm &demo = Open(QStringLiteral("DEMO"));
    const int totalLine = LabelLine(demo, QStringLiteral("TOTAL"));
    ASSERT_GT(totalLine, 0);
    demo.Editor().setCursorPosition(totalLine, 1);

    Key(kFindReferencesKey);
    // The hits are written to the Search output page, which becomes the current page.
    QListWidget &list = m_form->OutputList(TRoutineHost::opSearch);
    EXPECT_EQ(m_form->CurrentOutputPage(), TRoutineHost::opSearch);
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items.append(list.item(i)->text());
    const QStringList calcHits = items.filter(QStringLiteral("File CALC.INT, line 10: "));
    ASSERT_EQ(calcHits.size(), 1) << items.join('\n').toStdString();
    EXPECT_TRUE(calcHits[0].contains(QStringLiteral("$$TOTAL^DEMO"))) << calcHits[0].toStdString();
    EXPECT_EQ(items.filter(QStringLiteral("TOTAL^DEMO")).first(), QStringLiteral("References to TOTAL^DEMO:"));
    EXPECT_TRUE(items.last().endsWith(QStringLiteral("reference(s) found."))) << items.last().toStdString();

    list.setCurrentRow(int(items.indexOf(calcHits[0])));
    // The double-click signal is emitted directly, which runs the same handler a mouse
    // double-click would.
    emit list.itemDoubleClicked(list.currentItem());
    QCoreApplication::processEvents();
    TChildForm *calc = FindOpenEditor(*m_form, QStringLiteral("CALC"));
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(Active(), calc);
    EXPECT_EQ(CaretLine(*calc), 9);
}

TEST_F(NavigationWindowTest, ChangeCheckCompareTakesTheServersText)
{
    TChildForm &w = Open(QStringLiteral("LOOPS"));
    const QStringList before = w.Lines();
    // Another user changes the routine on the server.
    TOskConnect other;
    server().connect(other);
    QList<QByteArray> changed;
    for (const QString &l : before)
        changed.append(l.toUtf8());
    changed.append(" ; changed elsewhere");
    // The file gets a stamp of its own (stamps count seconds).
    QTest::qWait(1100);
    WriteRoutineText(other, "LOOPS", w.Document().Location().toUtf8(), changed);

    // The change check's question is answered Compare. That opens the compare dialog scripted
    // below.
    m_messages.Answer(mbCompare);
    m_messages.OnDialog([&](QDialog &d) {
        auto *dialog = qobject_cast<TCompareDialog *>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        // Left() holds the server's text, and its only difference is the appended line.
        EXPECT_EQ(dialog->Compare()->Left().last(), QStringLiteral(" ; changed elsewhere"));
        EXPECT_EQ(dialog->Compare()->Differences().size(), 1);
        // Taking the server's version closes the dialog; its result is passed back as the dialog's
        // answer.
        dialog->TakeServersVersion();
        return dialog->result();
    });
    // Runs one tick of the change check by hand, since the timer was stopped in SetUp.
    CheckUpdate(*m_form);
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown()[0].Buttons, mbYes | mbNo | mbCompare | mbCancel);
    EXPECT_EQ(w.Lines(), QStringList(before) << QStringLiteral(" ; changed elsewhere"));
    // The editor now matches the server's text, so it is not modified.
    EXPECT_FALSE(w.Modified());
    // The server's stamp is the window's now: the next tick asks nothing.
    CheckUpdate(*m_form);
    EXPECT_EQ(m_messages.Shown().size(), 1);
}

// The change check asks while the user may be typing: Enter answers "No",
// which keeps the edits. Every way the server's text replaces the editor's
// (the answer "Yes", Reload, Compare's "Take Server's Version") keeps the
// replaced text in the local history first.
TEST_F(NavigationWindowTest, NoReloadLosesTheEditorsText)
{
    TChildForm &w = Open(QStringLiteral("REPORT"));
    const QStringList original = w.Lines();
    const QString location = w.Document().Location();
    QStringList edited = original;
    edited.append(QStringLiteral(" ; typed here"));
    // Unsaved edits in the editor, made before the server changes.
    w.SetLines(edited);
    w.SetModified(true);

    // The default answer changes nothing.
    QStringList server = original;
    server.append(QStringLiteral(" ; changed elsewhere"));
    WriteElsewhere(QStringLiteral("REPORT"), location, server);
    // No must leave both the edited lines and the modified flag as they were.
    m_messages.Answer(mbNo);
    CheckUpdate(*m_form);
    ASSERT_EQ(m_messages.Shown().size(), 1);
    // No is the default button, so Enter gives the answer that keeps the edits.
    EXPECT_EQ(m_messages.Shown()[0].Default, mbNo);
    EXPECT_EQ(w.Lines(), edited);
    EXPECT_TRUE(w.Modified());

    // "Yes" reloads, and the edited text is kept.
    server.append(QStringLiteral(" ; changed again"));
    WriteElsewhere(QStringLiteral("REPORT"), location, server);
    m_messages.Answer(mbYes);
    CheckUpdate(*m_form);
    ASSERT_EQ(m_messages.Shown().size(), 2);
    EXPECT_EQ(w.Lines(), server);
    // The replaced edit is kept in routine-file form, as RoutineFileBytes builds it from the
    // lines.
    EXPECT_EQ(NewestKept("REPORT"), RoutineFileBytes(LinesAsBytes(edited)));

    // Reload from the toolbar.
    QStringList second = server;
    second.append(QStringLiteral(" ; typed again"));
    w.SetLines(second);
    w.SetModified(true);
    // Reload from the toolbar also keeps the edited text before it replaces it.
    m_form->sbReload->trigger();
    EXPECT_EQ(w.Lines(), server);
    EXPECT_EQ(NewestKept("REPORT"), RoutineFileBytes(LinesAsBytes(second)));

    // Compare's "Take Server's Version".
    QStringList third = server;
    third.append(QStringLiteral(" ; typed a third time"));
    w.SetLines(third);
    w.SetModified(true);
    m_messages.OnDialog([](QDialog &d) {
        auto *dialog = qobject_cast<TCompareDialog *>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->TakeServersVersion();
        return dialog->result();
    });
    // Compare with Server is reached through the editor's popup menu.
    auto *compare = w.PopupMenu().findChild<QAction *>(QStringLiteral("miCompareWithServer"));
    ASSERT_NE(compare, nullptr);
    compare->trigger();
    EXPECT_EQ(w.Lines(), server);
    EXPECT_EQ(NewestKept("REPORT"), RoutineFileBytes(LinesAsBytes(third)));

    // Each of them can be brought back.
    const QList<THistoryVersion> versions = m_form->Navigation()->LocalHistory().Versions(
        TLocalHistory::ServerKey(m_form->Session()), "REPORT");
    // One version for each of the three replacements: Yes, Reload and Take Server's Version. The
    // No answer kept none.
    EXPECT_EQ(versions.size(), 3);
    EXPECT_EQ(m_messages.Failures(), QStringList());
}

// History... of a routine with no version kept says so instead of showing
// an empty comparison.
TEST_F(NavigationWindowTest, HistoryWithNothingKeptSaysSo)
{
    TChildForm &w = Open(QStringLiteral("MENU"));
    const QStringList before = w.Lines();
    // Looks up History... in the editor's popup menu by object name.
    auto *item = w.PopupMenu().findChild<QAction *>(QStringLiteral("miRoutineHistory"));
    ASSERT_NE(item, nullptr);
    // The dialog count is taken before the trigger, so an unchanged count shows no history dialog
    // was opened.
    const int dialogs = m_messages.DialogCount();
    item->trigger();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("No version kept yet.")});
    EXPECT_EQ(m_messages.DialogCount(), dialogs);
    EXPECT_EQ(w.Lines(), before);
    EXPECT_FALSE(w.Modified());
}

// Search in Files with the routine mask left empty searches every routine.
TEST_F(NavigationWindowTest, SearchInFilesWithoutAMaskSearchesEveryRoutine)
{
    m_messages.OnDialog([](QDialog &d) {
        // The cast throws if the dialog is not the routine search dialog. An empty routine mask
        // with the first routine type should search every routine.
        auto &dialog = dynamic_cast<TRoutineSearchDialog &>(d);
        dialog.cbRoutines->setEditText(QString());
        dialog.cbRoutineType->setCurrentIndex(0);
        dialog.cbSearchText->setEditText(QStringLiteral("TOTAL^DEMO"));
        dialog.accept();
        return dialog.result();
    });
    SearchInRoutines(*m_form);
    QListWidget &list = m_form->OutputList(TRoutineHost::opSearch);
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items.append(list.item(i)->text());
    ASSERT_FALSE(items.isEmpty());
    // The empty mask is reported as "*" in the search header.
    EXPECT_TRUE(items.first().startsWith(QStringLiteral("Searching for TOTAL^DEMO in *"))) << items.first().toStdString();
    EXPECT_FALSE(items.filter(QStringLiteral("File CALC.INT, line 10: ")).isEmpty()) << items.join('\n').toStdString();
    EXPECT_TRUE(items.last().startsWith(QStringLiteral("Found "))) << items.last().toStdString();
}

TEST_F(NavigationWindowTest, SaveKeepsThePreviousTextAndHistoryRestoresIt)
{
    TChildForm &w = Open(QStringLiteral("STRS"));
    const QStringList original = w.Lines();
    ASSERT_FALSE(original.isEmpty());
    QStringList edited = original;
    edited.append(QStringLiteral(" ; first edit"));
    w.SetLines(edited);
    w.SetModified(true);
    ASSERT_TRUE(FileSave(*m_form));

    const TLocalHistory &history = m_form->Navigation()->LocalHistory();
    const QString key = TLocalHistory::ServerKey(m_form->Session());
    QList<THistoryVersion> versions = history.Versions(key, "STRS");
    ASSERT_EQ(versions.size(), 1);
    // The first save keeps the text as loaded: the original lines joined by '\n', with a final
    // '\n'.
    EXPECT_EQ(history.Read(key, "STRS", versions[0].Id), (original.join('\n') + '\n').toUtf8());

    // A second save keeps the first edit; the newest version comes first.
    edited.append(QStringLiteral(" ; second edit"));
    w.SetLines(edited);
    w.SetModified(true);
    ASSERT_TRUE(FileSave(*m_form));
    versions = history.Versions(key, "STRS");
    ASSERT_EQ(versions.size(), 2);
    // With newest first, index 0 is the text the second save replaced, which ends with the first
    // edit.
    EXPECT_TRUE(history.Read(key, "STRS", versions[0].Id).endsWith(" ; first edit\n"));

    // "History..." from the editor popup restores the original into the
    // editor; the text it replaces (here an edit never saved) is kept first.
    QStringList unsaved = edited;
    unsaved.append(QStringLiteral(" ; never saved"));
    w.SetLines(unsaved);
    w.SetModified(true);
    auto *item = w.PopupMenu().findChild<QAction *>(QStringLiteral("miRoutineHistory"));
    ASSERT_NE(item, nullptr);
    m_messages.OnDialog([](QDialog &d) {
        auto *dialog = qobject_cast<THistoryDialog *>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_EQ(dialog->Versions().size(), 2);
        // Of the two versions, index 1 is the older one, the original text.
        dialog->SelectVersion(1);
        return int(QDialog::Accepted);
    });
    item->trigger();
    EXPECT_EQ(w.Lines(), original);
    // The restored text has not been saved, so the editor stays modified.
    EXPECT_TRUE(w.Modified());
    versions = history.Versions(key, "STRS");
    ASSERT_EQ(versions.size(), 3);
    // The restore keeps the never-saved text as a third version, newest first.
    EXPECT_EQ(history.Read(key, "STRS", versions[0].Id), RoutineFileBytes(LinesAsBytes(unsaved)));
    EXPECT_EQ(m_messages.Failures(), QStringList());
}

}  // namespace
