// The main window: construction from the settings, menu, timers, terminal
// output, options, and the start-up sequence against a real GT.M server.

#include "reapp.h"
#include "support/gtmserver.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "routine-editor/childform.h"
#include "routine-editor/listcommands.h"
#include "routine-editor/mainform.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/aboutform.h"
#include "session/ui/accessiblenames.h"
#include "routine-editor/welcomeform.h"
#include "session/connection.h"
#include "session/oskconnect.h"
#include "session/ui/connectform.h"
#include "session/ui/programoptions.h"
#include "session/ui/waitscope.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QHelpEvent>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using MainFormTest = EditorFixture;

// Searches every descendant of the form for an action with this object name and returns null when
// none matches, so each caller asserts on the result and reports the name it looked for.
QAction *Item(TMainForm &form, const char *name)
{
    return form.findChild<QAction *>(QLatin1String(name));
}

// With nothing written to the settings first, the window must build every menu state, panel,
// status panel and list from its built-in defaults.
TEST_F(MainFormTest, FreshProfileBuildsTheWindowFromTheDefaults)
{
    TMainForm form;
    // The part after "@ " stays empty because no session has connected yet; once connected, the
    // server address fills it (see the start-up tests).
    EXPECT_EQ(form.windowTitle(), "Oskel Routine Editor @ ");
    EXPECT_TRUE(form.ShowWelcome());
    EXPECT_TRUE(form.miShowHints->isChecked());
    EXPECT_FALSE(form.miShowSpecialChars->isChecked());
    EXPECT_TRUE(form.miRoutinesList->isChecked());
    EXPECT_FALSE(form.RouListPanel->isHidden());
    EXPECT_EQ(form.cbRoutineMask->currentText(), "*");
    EXPECT_EQ(form.MaskHistory(), QStringList{"*"});
    EXPECT_EQ(form.lwRoutines->headerItem()->text(0), "Routine Name");
    EXPECT_EQ(form.lbCompile->font().pointSize(), 10);
    EXPECT_EQ(form.OutputPages->tabText(0), "Compile");
    EXPECT_EQ(form.OutputPages->tabText(1), "Search");
    EXPECT_TRUE(form.EditorPages().tabsClosable());
    EXPECT_TRUE(form.sbTools->isChecked());
    // Asserting the fifth panel first ensures the status bar has at least five panels before the
    // width checks below read panels 0 and 1.
    ASSERT_NE(form.StatusPanel(4), nullptr);
    EXPECT_EQ(form.StatusPanel(0)->width(), 80);
    EXPECT_EQ(form.StatusPanel(1)->width(), 100);
    EXPECT_EQ(form.MRU().Capacity(), 10);

    // One timer, the change check, off until the window is shown and connected;
    // everything else the window defers runs as queued calls.
    EXPECT_EQ(form.findChildren<QTimer *>(Qt::FindDirectChildrenOnly), QList<QTimer *>{form.CheckUpdate});
    // The change check ticks every 2000 ms once started; construction alone must not start it.
    EXPECT_EQ(form.CheckUpdate->interval(), 2000);
    EXPECT_FALSE(form.CheckUpdate->isActive());
    EXPECT_FALSE(form.Loader().Running());
}

// Settings written before construction must reach the menus, panels, font, colours and mask
// history while the window is built.
TEST_F(MainFormTest, StoredSettingsReachTheWindow)
{
    WriteBoolSetting(QStringLiteral("ShowSpecialChars"), true);
    WriteBoolSetting(QStringLiteral("ShowHints"), false);
    WriteBoolSetting(QStringLiteral("DontShowWelcome"), true);
    WriteBoolSetting(QStringLiteral("ShowRoutineList"), false);
    // Entries are separated by commas, and a quoted entry keeps its inner space, so this value
    // parses to three masks; the first one becomes the combo box's current text.
    WriteSetting(QStringLiteral("RouMaskHistory"), QStringLiteral("ZL*,\"A* B*\",*"));
    WriteIntSetting(QStringLiteral("FontSize"), 15);
    // 0x00FF00 has its set byte in the middle, so it reads as pure green whichever byte order the
    // scheme uses; this check does not decide that order.
    WriteIntSetting(QStringLiteral("Label-Foreground"), 0x00FF00);
    TMainForm form;
    EXPECT_TRUE(form.miShowSpecialChars->isChecked());
    EXPECT_FALSE(form.miShowHints->isChecked());
    EXPECT_FALSE(form.ShowWelcome());
    EXPECT_FALSE(form.miRoutinesList->isChecked());
    EXPECT_TRUE(form.RouListPanel->isHidden());
    EXPECT_EQ(form.MaskHistory(), (QStringList{"ZL*", "A* B*", "*"}));
    EXPECT_EQ(form.cbRoutineMask->currentText(), "ZL*");
    EXPECT_EQ(form.lbSearch->font().pointSize(), 15);
    EXPECT_EQ(form.ColourScheme().LabelAttri.Foreground(), SynRGB(0, 0xFF, 0));
    // Only the label colour was written; the comment colour keeps its default grey, which shows
    // that one stored attribute leaves the others alone.
    EXPECT_EQ(form.ColourScheme().CommentAttri.Foreground(), SynRGB(0x80, 0x80, 0x80));
}

// A table of object name, caption and shortcut checks every menu item; an empty shortcut string
// means the item has no key.
TEST_F(MainFormTest, MenuCaptionsAndShortcuts)
{
    TMainForm form;
    struct Case {
        const char *name, *caption, *shortcut;
    } cases[] = {
        {"miNew", "&New", "Ctrl+N"},           {"miOpen", "&Open...", "Ctrl+O"},
        {"miSave", "&Save", "Ctrl+S"},         {"miSaveAs", "Save &As...", ""},
        {"miSaveAll", "Save All", ""},         {"miImportRoutines", "Import Routines...", ""},
        {"miImportGlobals", "Import Globals...", ""}, {"miExportRoutines", "Export Routines...", ""},
        {"miExportGlobals", "Export Globals...", ""}, {"miReconnect", "&Reconnect...", ""},
        {"miPrint", "Print...", "Ctrl+P"},     {"miExit", "E&xit", "Ctrl+Q"},
        {"miUndo", "Undo", "Ctrl+Z"},          {"miRedo", "Redo", "Ctrl+Shift+Z"},
        {"miCut", "Cut", "Ctrl+X"},            {"miCopy", "Copy", "Ctrl+C"},
        {"miPaste", "Paste", "Ctrl+V"},        {"miSelectAll", "Select All", "Ctrl+A"},
        {"miSearch", "Search...", "Ctrl+F"},   {"miSearchInFiles", "Search in Files...", ""},
        {"miReplace", "Replace...", "Ctrl+R"}, {"miSearchAgain", "Search Again", "F3"},
        {"miToolbar", "Toolbar", ""},          {"miOutputWindow", "Output Window", ""},
        {"miStatusBar", "Status Bar", ""},     {"miRoutinesList", "Routine's List", ""},
        {"miOtherSource", "Other Source...", "F6"}, {"miShowSpecialChars", "Show Special Chars", ""},
        {"miOptions", "Options...", ""},       {"miShowHints", "Show Hints", ""},
        {"miCompileCurrent", "Compile Current", "Ctrl+F9"}, {"miCompileAll", "Compile All", ""},
        {"miClose", "Close", "Ctrl+F4"},       {"miCloseAll", "Close All", ""},
        {"miWindowList", "Window List...", "F11"}, {"miHelp", "Oskel Tools Help", "F1"},
        {"miAbout", "&About...", ""},
    };
    // Each failing check streams the item's name so the report says which entry differs.
    for (const Case &c : cases) {
        QAction *a = Item(form, c.name);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->text(), QString::fromLatin1(c.caption)) << c.name;
        EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(c.shortcut)) << c.name;
    }
    QStringList menus;
    for (QAction *a : form.menuBar()->actions())
        menus << a->text();
    // The top-level menus in the order they must appear in the menu bar.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Compile", "&Navigate", "&Debug", "&Window", "&Help"}));
    EXPECT_EQ(form.mnRecentlyUsed->title(), "Recently Used");
    // Two-part hints: short text as tooltip, long text for the status bar.
    EXPECT_EQ(form.miSave->toolTip(), "Save Routine");
    EXPECT_EQ(form.miSave->statusTip(), "Save current routine to database");
    EXPECT_EQ(form.miAbout->statusTip(), "Show information about Routine Editor");
    EXPECT_EQ(form.sbPrint->toolTip(), "Print");
    EXPECT_EQ(form.sbPrint->statusTip(), "Preview current routine and print");
    EXPECT_EQ(form.cbLabel->toolTip(), "Go to Label + Offset");
    // The toolbar in its order.
    QStringList buttons;
    // Separators are skipped. An action without an object name is reported as "cbLabel", so the
    // expected list also shows that the label combo box is the only unnamed toolbar action.
    for (QAction *a : form.ToolBar->actions()) {
        if (!a->isSeparator())
            buttons << (a->objectName().isEmpty() ? QStringLiteral("cbLabel") : a->objectName());
    }
    EXPECT_EQ(buttons, (QStringList{"miNew", "miOpen", "miSave", "miSaveAll", "sbPrint", "miCut", "miCopy", "miPaste",
                                    "miUndo", "miRedo", "sbTools", "cbLabel", "miCompileCurrent", "sbReload",
                                    "miNavigateBack", "miNavigateForward", "miDebug", "miRunWithoutBreaking",
                                    "miContinue", "miStepInto", "miStepOver", "miStepOut", "miStopDebug", "miEvaluate"}));
}

// Sending the status-tip event straight to the form avoids real mouse hovering; the form must
// route the event's text to the fifth status panel.
TEST_F(MainFormTest, HintEventShowsTheLongPartInPanelFour)
{
    TMainForm form;
    QStatusTipEvent tip(form.miSave->statusTip());
    QCoreApplication::sendEvent(&form, &tip);
    EXPECT_EQ(form.StatusPanel(4)->text(), "Save current routine to database");
}

// Toggling Show Hints must turn tooltips off and on again for the toolbar buttons.
TEST_F(MainFormTest, ShowHintsSwitchesTheWindowsTooltips)
{
    TMainForm form;  // not shown: the chooser would come up
    QWidget *button = form.ToolBar->widgetForAction(form.miSave);
    ASSERT_NE(button, nullptr);
    // The lambda hides any current tooltip and waits until it is gone, so a stale tip is not read.
    // It then sends a synthetic ToolTip help event at local point (4,4) with the matching global
    // point, and returns the shown text, or an empty string when no tip appears.
    const auto hover = [&] {
        QToolTip::hideText();
        WaitUntil([] { return !QToolTip::isVisible(); }, 3000);
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(button, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(), "Save Routine");
    // Triggering the checkable item flips its state; two triggers bring it back to checked.
    form.miShowHints->trigger();
    EXPECT_EQ(hover(), "");
    form.miShowHints->trigger();
    EXPECT_EQ(hover(), "Save Routine");
    QToolTip::hideText();
}

TEST_F(MainFormTest, The501stTerminalLineDropsTheFirst101)
{
    TMainForm form;
    QByteArray text;
    for (int i = 1; i <= 500; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    form.TerminalOutput(text);
    EXPECT_EQ(form.lbCompile->count(), 500);
    form.TerminalOutput("line 501\n");
    ASSERT_EQ(form.lbCompile->count(), 400);
    EXPECT_EQ(form.lbCompile->item(0)->text(), "line 102");
    // The newest line (row 399, the last of 400) becomes current, which keeps the list scrolled to
    // the end.
    EXPECT_EQ(form.lbCompile->currentRow(), 399);
    EXPECT_EQ(form.lbCompile->currentItem()->text(), "line 501");
    // Clear empties the list and the buffer behind it.
    form.miOutputClear->trigger();
    form.TerminalOutput("after\n");
    EXPECT_EQ(form.lbCompile->count(), 1);
}

// TTimerSuspension stops the window's timers for its lifetime and restores them when it is
// destroyed. The test checks nesting, unwinding by an exception, and deferred work.
TEST_F(MainFormTest, TimersAreSuspendedAndRestoredOnEveryPath)
{
    TMainForm form;
    // The timer is started first, so the suspension has an active timer to stop and remember.
    form.CheckUpdate->start();
    {
        TTimerSuspension outer(form);
        EXPECT_FALSE(form.CheckUpdate->isActive());
        try {
            // The exception unwinds the inner suspension's destructor; its restore must not undo
            // the outer suspension.
            TTimerSuspension inner(form);
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error &) {
        }
        // The inner restore leaves the outer suspension in force.
        EXPECT_FALSE(form.CheckUpdate->isActive());
        EXPECT_TRUE(form.TimersSuspended());
        // The list loading asked for while suspended waits for the restore.
        form.StartListLoading();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Loader().Step(), TRoutineListLoader::lsStart);
        // Clearing the remembered flag tells the outer restore not to restart the change check,
        // which is why the timer stays inactive after the block.
        form.RememberedTimers().CheckUpdate = false;
    }
    EXPECT_FALSE(form.CheckUpdate->isActive());
    EXPECT_FALSE(form.TimersSuspended());
    // After the restore the loader runs; without a session its first request
    // fails once and stops it.
    ASSERT_TRUE(WaitUntil([&] { return !form.Loader().Running(); }, 5000));
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown().first().Icon, miError);
}

// Two passes store the comment style (underline alone, then bold, italic and underline) and a tab
// size of 5 through the Options dialog, then check the settings, the main scheme, the open
// editor's lexer and its tab width.
TEST_F(MainFormTest, OptionsDialogStoresCommentStyleAndAppliesToOpenEditors)
{
    TMainForm form;
    TChildForm *window = NewEditor(form);
    ASSERT_NE(window, nullptr);
    for (int style : {int(fsUnderline), fsBold | fsItalic | fsUnderline}) {
        // The scripted handler runs in place of the modal dialog and returns the result code the
        // dialog would have returned.
        m_messages.OnDialog([style](QDialog &dialog) {
            auto *options = qobject_cast<TOptionsForm *>(&dialog);
            EXPECT_NE(options, nullptr);
            if (!options)
                return int(QDialog::Rejected);
            // Row 0 of the element list must be the Comment element; the style boxes act on the
            // selected element.
            options->lbElements->setCurrentRow(0);
            EXPECT_EQ(options->lbElements->currentItem()->text(), "Comment");
            // Every box is cleared first and then clicked, so the dialog's stored state matches
            // exactly the bits of this pass's style.
            for (QCheckBox *box : {options->cbBold, options->cbItalic, options->cbUnderline})
                box->setChecked(false);
            options->cbUnderline->click();
            if (style & fsBold)
                options->cbBold->click();
            if (style & fsItalic)
                options->cbItalic->click();
            options->edtTabSize->setValue(5);
            return int(QDialog::Accepted);
        });
        form.miOptions->trigger();
        // -1 as the default tells a missing key apart from a stored style of zero.
        EXPECT_EQ(ReadIntSetting(QStringLiteral("Comment-Style"), -1), style);
        EXPECT_EQ(form.ColourScheme().CommentAttri.Style(), style);
        // Accepting the dialog must also restyle editors that are already open, not only the
        // scheme used for new ones.
        EXPECT_EQ(window->Lexer().Scheme().CommentAttri.Style(), style);
        EXPECT_EQ(window->Editor().tabWidth(), 5);
        EXPECT_EQ(ReadIntSetting(QStringLiteral("TabSize"), -1), 5);
    }
    // Cancel stores nothing.
    m_messages.OnDialog([](QDialog &dialog) {
        auto *options = qobject_cast<TOptionsForm *>(&dialog);
        if (options)
            options->cbUnderline->click();
        return int(QDialog::Rejected);
    });
    form.miOptions->trigger();
    EXPECT_EQ(ReadIntSetting(QStringLiteral("Comment-Style"), -1), fsBold | fsItalic | fsUnderline);
    // The dialog runs under a timer suspension; afterwards the timers must not be left suspended.
    EXPECT_FALSE(form.TimersSuspended());
}

// Tab captions, Window menu items and status panels follow document signals as soon as they are
// emitted.
TEST_F(MainFormTest, PageTitlesAndStatusFollowTheDocumentSignals)
{
    TMainForm form;
    // The session namespace is compared with each document's location when the caption is built.
    form.Session().SetNameSpace("USER");
    EXPECT_TRUE(form.StatusPanel(1)->text().isEmpty());

    TChildForm *stored = NewEditor(form);
    // Stored under a directory location, the document's caption is its bare name.
    stored->Document().Rename(QStringLiteral("ABC"), QStringLiteral("INT"), QStringLiteral("/env/r1/"));
    TChildForm *named = NewEditor(form);
    named->Document().Rename(QStringLiteral("NEW1"), QStringLiteral("INT"), QStringLiteral("USER"));
    // A document with no name gets an empty caption, and " *" once modified.
    TChildForm *unnamed = NewEditor(form);

    // No event loop runs in this test: every caption follows at once.
    EXPECT_EQ(form.EditorPages().tabText(0), "ABC");
    EXPECT_EQ(form.EditorPages().tabText(1), "NEW1");
    EXPECT_EQ(form.EditorPages().tabText(2), "");

    // setText marks each editor modified, which appends " *"; the document named in the session
    // namespace also gains its type in the modified caption.
    for (TChildForm *w : {stored, named, unnamed})
        w->Editor().setText(QStringLiteral("X ; changed\n q\n"));
    EXPECT_EQ(form.EditorPages().tabText(0), "ABC *");
    EXPECT_EQ(form.EditorPages().tabText(1), "NEW1.INT *");
    EXPECT_EQ(form.EditorPages().tabText(2), " *");
    ASSERT_NE(stored->WindowItem, nullptr);
    EXPECT_EQ(stored->WindowItem->text(), "ABC *");

    // The Window menu's radio item and the status bar follow the active page.
    form.EditorPages().setCurrentIndex(0);
    EXPECT_TRUE(stored->WindowItem->isChecked());
    EXPECT_FALSE(named->WindowItem->isChecked());
    form.EditorPages().setCurrentIndex(1);
    EXPECT_TRUE(named->WindowItem->isChecked());
    EXPECT_FALSE(stored->WindowItem->isChecked());
    form.EditorPages().setCurrentIndex(0);
    EXPECT_EQ(form.StatusPanel(1)->text(), "Insert");
    stored->SetOverwriteMode(true);
    EXPECT_EQ(form.StatusPanel(1)->text(), "Overwrite");
    // The editor reports caret moves when it updates its display (here: a
    // rendering of the hidden window).
    stored->Editor().setCursorPosition(1, 1);
    stored->Editor().grab();
    EXPECT_EQ(form.StatusPanel(0)->text(), "2 : 2");
    // An inactive page's caret does not reach the status bar.
    named->Editor().setCursorPosition(0, 3);
    named->Editor().grab();
    EXPECT_EQ(form.StatusPanel(0)->text(), "2 : 2");

    // Saved, renamed, undone to the save point: the title follows each.
    stored->Document().MarkSaved(QStringLiteral("67000,100"));
    EXPECT_EQ(form.EditorPages().tabText(0), "ABC");
    EXPECT_FALSE(stored->Editor().isModified());
    named->Document().SetName(QStringLiteral("NEW2"));
    EXPECT_EQ(form.EditorPages().tabText(1), "NEW2.INT *");
    EXPECT_EQ(named->WindowItem->text(), "NEW2.INT *");
    // One inserted character marks the document modified again; undoing back to the save point
    // clears the asterisk.
    stored->Editor().insert(QStringLiteral("Z"));
    EXPECT_EQ(form.EditorPages().tabText(0), "ABC *");
    stored->Editor().undo();
    EXPECT_EQ(form.EditorPages().tabText(0), "ABC");

    // Without pages the typing mode panel is empty.
    for (TChildForm *w : {stored, named, unnamed})
        w->SetModified(false);
    form.miCloseAll->trigger();
    EXPECT_EQ(form.EditorPages().count(), 0);
    EXPECT_TRUE(form.StatusPanel(1)->text().isEmpty());
}

// Accessibility: every control must have an accessible name, and the editor must report caret,
// text, selection and line bounds in characters.
TEST_F(MainFormTest, AssistiveToolsFindEveryControlAndTheCaret)
{
    TMainForm form;
    TChildForm *w = NewEditor(form);
    EXPECT_EQ(UnnamedControls(form), QStringList());
    EXPECT_EQ(AccessibleNameOf(*form.cbLabel), "Go to Label + Offset");
    EXPECT_EQ(AccessibleNameOf(*form.ToolBar->widgetForAction(form.miSave)), "Save");

    // The editor reports caret and text in characters, also after characters
    // that take more than one byte.
    w->Editor().setText(QStringLiteral("\u00e4b ;\u00fc\n X \u00e9"));
    w->Editor().setCursorPosition(1, 2);
    QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(&w->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(QAccessible::Name), "Routine text");
    QAccessibleTextInterface *text = editor->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 10);
    EXPECT_EQ(text->cursorPosition(), 8);
    EXPECT_EQ(text->text(0, 5), QStringLiteral("\u00e4b ;\u00fc"));
    text->setCursorPosition(4);
    int line = -1, index = -1;
    w->Editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 4);
    // Characters 1 to 5 cover "b ;ü"; the end lies after a two-byte character.
    text->setSelection(0, 1, 5);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 5));
    EXPECT_EQ(w->Editor().selectedText(), QStringLiteral("b ;\u00fc"));
    // Offset 7 lies on the second line, which spans characters 6 to 10.
    EXPECT_EQ(text->textAtOffset(7, QAccessible::LineBoundary, &start, &end), QStringLiteral(" X \u00e9"));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(6, 10));
}

// Closing a page adds only named routines to the recently used list, and the Window List dialog
// needs at least one page.
TEST_F(MainFormTest, ClosingTabsFeedsTheRecentlyUsedListAndWindowListNeedsPages)
{
    TMainForm form;
    // No pages: the Window List dialog is not shown.
    form.miWindowList->trigger();
    EXPECT_EQ(m_messages.DialogCount(), 0);

    TChildForm *a = NewEditor(form);
    a->Document().SetName(QStringLiteral("ABC"));
    NewEditor(form);  // unnamed
    // The close runs as a queued call, so the test waits until the page count drops.
    form.EditorPagesCloseClick(1);
    ASSERT_TRUE(WaitUntil([&] { return form.EditorPages().count() == 1; }, 2000));
    // The unnamed page leaves nothing in the recently used list.
    EXPECT_TRUE(form.MRU().Items().isEmpty());
    form.EditorPagesCloseClick(0);
    ASSERT_TRUE(WaitUntil([&] { return form.EditorPages().count() == 0; }, 2000));
    // The named page enters the list, and the Recently Used menu is rebuilt with one item for it.
    EXPECT_EQ(form.MRU().Items(), QStringList{"ABC"});
    EXPECT_EQ(form.mnRecentlyUsed->actions().size(), 1);
    EXPECT_EQ(form.mnRecentlyUsed->actions().first()->text(), "ABC");
}

// The save question decides whether the window closes; the mask history is stored only when the
// close goes ahead.
TEST_F(MainFormTest, ClosingIsRefusedWhileTheUserKeepsAModifiedRoutine)
{
    TMainForm form;
    form.show();
    TChildForm *kept = NewEditor(form);
    kept->Document().SetName(QStringLiteral("KEEP"));
    kept->Editor().setText(QStringLiteral("KEEP ; edited\n"));
    kept->SetModified(true);
    form.cbRoutineMask->setEditText(QStringLiteral("A*"));
    // Applying the mask "A*" puts it at the front of the history, ahead of "*".
    ApplyRoutineMask(form);
    // The loader started by the mask is stopped, since there is no session to serve it.
    form.Loader().Stop();

    // Cancel on the save question must refuse the close and leave the window, the page and the
    // close decision as they were.
    m_messages.Answer(mbCancel);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(m_messages.Shown().last().Text, "Routine text has been changed. Save routine?");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.CloseDecision(), 0);
    EXPECT_EQ(form.EditorPages().count(), 1);
    // The raw settings file must not contain the history key yet; a refused close stores nothing.
    EXPECT_FALSE(RawIni()->contains(QStringLiteral("GlobalViewer/RouMaskHistory")));

    // Answered No: the routine is dropped, its name kept, the history stored.
    m_messages.Answer(mbNo);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(ReadSetting(QStringLiteral("RouMaskHistory"), QString()), "A*,*");
    // A fresh list loaded from the settings shows that the discarded routine's name was still
    // recorded.
    TMRUList mru;
    mru.Load();
    EXPECT_EQ(mru.Items(), QStringList{"KEEP"});
}

// The Tools toolbar button and the Output Window item stay in step in both directions; the other
// toggles store their states or hide the status bar.
TEST_F(MainFormTest, ViewTogglesKeepOutputItemAndToolsButtonTogether)
{
    TMainForm form;
    form.show();
    // The button hides the output pages and unchecks the menu item; the menu item then brings both
    // back.
    form.sbTools->trigger();
    EXPECT_FALSE(form.miOutputWindow->isChecked());
    EXPECT_TRUE(form.OutputPages->isHidden());
    form.miOutputWindow->trigger();
    EXPECT_TRUE(form.sbTools->isChecked());
    EXPECT_FALSE(form.OutputPages->isHidden());
    form.miRoutinesList->trigger();
    EXPECT_TRUE(form.RouListPanel->isHidden());
    EXPECT_FALSE(ReadBoolSetting(QStringLiteral("ShowRoutineList"), true));
    form.miShowHints->trigger();
    EXPECT_FALSE(ReadBoolSetting(QStringLiteral("ShowHints"), true));
    form.miShowSpecialChars->trigger();
    EXPECT_TRUE(ReadBoolSetting(QStringLiteral("ShowSpecialChars"), false));
    form.miStatusBar->trigger();
    EXPECT_TRUE(form.statusBar()->isHidden());
}

// ---------------------------------------------------------------------------
// Start-up against a real server

class StartupTest : public GtmServerTest {
protected:
    // The server is set up first, then the application. Settings go to a temporary directory so
    // stored profiles and history never touch the real ones. Any failure message becomes a test
    // failure, and a profile named Test points at the server's port.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        AddProfile(QStringLiteral("Test"), server().port());
    }
    // Passing an empty path points the settings back at the default location after each test.
    void TearDown() override { SetSettingsDirectory(QString()); }

    // Writes a stored connection profile for the loopback address; the port is kept as text and
    // the encoding as UTF-8.
    static void AddProfile(const QString &name, int port)
    {
        TConnection c;
        c.Name = name;
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = QString::number(port);
        c.Encoding = QStringLiteral("UTF-8");
        WriteConnection(c);
    }

    // The chooser picks `name` and closes with OK (or Cancel when name is empty).
    void ScriptChooser(const QString &name)
    {
        // Each call registers one scripted dialog handler; the start-up tests queue them in the
        // order their dialogs appear. An empty name makes the chooser return Rejected, acting as
        // Cancel.
        m_messages.OnDialog([name](QDialog &dialog) {
            auto *chooser = qobject_cast<TConnectForm *>(&dialog);
            EXPECT_NE(chooser, nullptr) << "expected the connection chooser";
            if (!chooser || name.isEmpty())
                return int(QDialog::Rejected);
            // FormShow fills the connection list, which the scripted dialog would otherwise never
            // do because it is not shown.
            chooser->FormShow();
            for (int i = 0; i < chooser->lwConnections->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = chooser->lwConnections->topLevelItem(i);
                // Every item whose first column matches is selected. If none matches, the dialog
                // is still accepted with no selection.
                if (item->text(0) == name) {
                    chooser->lwConnections->setCurrentItem(item);
                    item->setSelected(true);
                }
            }
            return int(QDialog::Accepted);
        });
    }

    // The list counts as idle only when the loader has stopped and the header is back at its
    // resting caption "Routine Name".
    static bool ListIdle(TMainForm &form)
    {
        return !form.Loader().Running()
               && form.lwRoutines->headerItem()->text(0) == QLatin1String("Routine Name");
    }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    // Declared after m_messages, the layer is built after it and destroyed before it, so the
    // scripted messages outlive their installation.
    TScopedMessageLayer m_layer{m_messages};
};

// Full start-up: chooser, connection, caption, routine list, mask change, and what closing stores.
TEST_F(StartupTest, ConnectsSetsTheCaptionAndLoadsTheList)
{
    ScriptChooser(QStringLiteral("Test"));
    // With any argument the welcome dialog is skipped, so only the chooser's script is needed.
    TMainForm form(QStringList{QStringLiteral("--no-welcome")});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.windowTitle() == QLatin1String("Oskel Routine Editor @ 127.0.0.1"); }));
    EXPECT_TRUE(form.Session().Active());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Oskel Routine Editor @ 127.0.0.1");
    // The change check starts only once the window is shown and connected.
    EXPECT_TRUE(form.CheckUpdate->isActive());
    ASSERT_TRUE(WaitUntil([&] { return form.lwRoutines->topLevelItemCount() > 0 && ListIdle(form); }));
    QStringList names;
    for (int i = 0; i < form.lwRoutines->topLevelItemCount(); ++i)
        names << form.lwRoutines->topLevelItem(i)->text(0);
    EXPECT_TRUE(names.contains(QStringLiteral("HELLO")));
    EXPECT_TRUE(names.contains(QStringLiteral("%DEMO")));
    EXPECT_TRUE(names.contains(QStringLiteral("ZZLAST")));
    // With an argument the welcome dialog never appeared: only the chooser ran.
    EXPECT_EQ(m_messages.DialogCount(), 1);
    EXPECT_TRUE(m_messages.Shown().isEmpty());

    // A new mask: the history takes it, the list follows it.
    form.cbRoutineMask->setEditText(QStringLiteral(" DA*;CALC "));
    // Emitting returnPressed applies the mask just as pressing Enter in the combo box would.
    emit form.cbRoutineMask->lineEdit()->returnPressed();
    ASSERT_TRUE(WaitUntil([&] { return ListIdle(form) && form.lwRoutines->topLevelItemCount() == 2; }));
    EXPECT_EQ(form.lwRoutines->topLevelItem(0)->text(0), "DATES");
    EXPECT_EQ(form.lwRoutines->topLevelItem(1)->text(0), "CALC");
    EXPECT_EQ(form.MaskHistory(), (QStringList{"DA*;CALC", "*"}));

    // Closing stores the mask history and the recently-used list.
    form.MRU().Add(QStringLiteral("HELLO"));
    EXPECT_TRUE(form.close());
    EXPECT_EQ(ReadSetting(QStringLiteral("RouMaskHistory"), QString()), "DA*;CALC,*");
    TMRUList mru;
    mru.Load();
    EXPECT_EQ(mru.Items(), QStringList{"HELLO"});
}

// oskre --profile NAME ROUTINE...: connected without the chooser, the
// routines open; an unknown name is said and leaves the choice to the chooser.
TEST_F(StartupTest, StartProfileConnectsWithoutTheChooserAndOpensTheRoutines)
{
    // A stored profile found by name starts the session directly, without the chooser.
    TConnection profile;
    ASSERT_TRUE(FindStartProfile(QStringLiteral("Test"), profile));
    TMainForm form(QStringList{QStringLiteral("--profile"), QStringLiteral("Test"), QStringLiteral("HELLO"),
                               QStringLiteral("CALC")});
    // Profile and routines are set before show(), because the start-up sequence reads them when
    // the window first appears.
    form.SetStartProfile(profile);
    form.OpenAtStart({QStringLiteral("HELLO"), QStringLiteral("CALC")});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.EditorPages().count() == 2; }));
    EXPECT_TRUE(form.Session().Active());
    EXPECT_EQ(form.windowTitle(), "Oskel Routine Editor @ 127.0.0.1");
    EXPECT_EQ(m_messages.DialogCount(), 0);  // neither chooser nor welcome dialog
    EXPECT_TRUE(m_messages.Shown().isEmpty());
    ASSERT_NE(form.Window(0), nullptr);
    ASSERT_NE(form.Window(1), nullptr);
    // Pages open in the order the routines were given; each page's text begins with its routine's
    // name.
    EXPECT_TRUE(form.Window(0)->Lines().join('\n').startsWith(QLatin1String("HELLO")));
    EXPECT_TRUE(form.Window(1)->Lines().join('\n').startsWith(QLatin1String("CALC")));

    TConnection unknown;
    // An unknown name shows exactly one message naming it.
    EXPECT_FALSE(FindStartProfile(QStringLiteral("Nope"), unknown));
    EXPECT_EQ(m_messages.Texts(), QStringList{"There is no connection profile \"Nope\"."});
    // An empty name returns false without a message, so the count stays at one.
    EXPECT_FALSE(FindStartProfile(QString(), unknown));
    EXPECT_EQ(m_messages.Texts().size(), 1);
}

TEST_F(StartupTest, WelcomeDialogRules)
{
    // Two recent routines are saved to the settings before any window exists, so the welcome
    // dialog can list them.
    TMRUList mru;
    mru.Add(QStringLiteral("DEMO.MAC"));
    mru.Add(QStringLiteral("HELLO"));
    mru.Save();

    // Without arguments the welcome dialog shows the recent routines; "Don't
    // show" is stored; Cancel opens nothing.
    {
        ScriptChooser(QStringLiteral("Test"));
        QStringList items;
        // Registered after the chooser's script, this handler receives the second dialog, the
        // welcome dialog. It records the rows, checks "Don't show" and cancels.
        m_messages.OnDialog([&items](QDialog &dialog) {
            auto *welcome = qobject_cast<TWelcomeForm *>(&dialog);
            EXPECT_NE(welcome, nullptr) << "expected the welcome dialog";
            if (!welcome)
                return int(QDialog::Rejected);
            for (int i = 0; i < welcome->lbRoutines->count(); ++i)
                items << welcome->lbRoutines->item(i)->text();
            welcome->cbDontShow->setChecked(true);
            return int(QDialog::Rejected);
        });
        TMainForm form;
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return m_messages.DialogCount() == 2 && ListIdle(form); }));
        // "More routines..." comes first, then the most recent entry. "DEMO.MAC" is listed as
        // "DEMO".
        EXPECT_EQ(items, (QStringList{"More routines...", "HELLO", "DEMO"}));
        EXPECT_EQ(form.EditorPages().count(), 0);
        EXPECT_FALSE(form.ShowWelcome());
        // The checked box is stored even though the dialog was cancelled.
        EXPECT_TRUE(ReadBoolSetting(QStringLiteral("DontShowWelcome"), false));
        form.close();
    }
    // Stored "don't show": no welcome dialog.
    {
        m_messages.Clear();
        ScriptChooser(QStringLiteral("Test"));
        TMainForm form;
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return form.Session().Active() && ListIdle(form) && form.lwRoutines->topLevelItemCount() > 0; }));
        // With "don't show" stored, the chooser is the only dialog.
        EXPECT_EQ(m_messages.DialogCount(), 1);
        form.close();
    }
    // Shown again, a recent routine is opened with OK.
    {
        WriteBoolSetting(QStringLiteral("DontShowWelcome"), false);
        m_messages.Clear();
        ScriptChooser(QStringLiteral("Test"));
        m_messages.OnDialog([](QDialog &dialog) {
            auto *welcome = qobject_cast<TWelcomeForm *>(&dialog);
            if (!welcome)
                return int(QDialog::Rejected);
            // Row 0 is "More routines...", so row 1 is HELLO.
            welcome->lbRoutines->setCurrentRow(1);  // HELLO
            return int(QDialog::Accepted);
        });
        TMainForm form;
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return form.EditorPages().count() == 1 && ListIdle(form); }));
        TChildForm *w = form.Window(0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Document().Name(), "HELLO");
        EXPECT_TRUE(w->Editor().text().contains(QStringLiteral("HELLO")));
        EXPECT_EQ(form.CurrentRoutineType(), "INT");
        // Accepting without checking the box keeps the stored value false.
        EXPECT_TRUE(ReadBoolSetting(QStringLiteral("DontShowWelcome"), true) == false);
        // Clearing the flag lets close() finish without a save question.
        w->SetModified(false);
        form.close();
    }
}

// A cancelled chooser ends the program with no message. It leaves no session, no running timer or
// loader, and no visible window.
TEST_F(StartupTest, CancelledChooserEndsTheProgramSilently)
{
    ScriptChooser(QString());
    TMainForm form;
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.Terminated(); }, 5000));
    EXPECT_TRUE(m_messages.Shown().isEmpty()) << m_messages.Texts().join('|').toStdString();
    EXPECT_FALSE(form.Session().Active());
    EXPECT_FALSE(form.CheckUpdate->isActive());
    EXPECT_FALSE(form.Loader().Running());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(StartupTest, RefusedPortShowsTheFailureAndEndsTheProgram)
{
    // A port that was free a moment ago: nothing listens there.
    int port = 0;
    {
        // Binding port 0 lets the system pick a free port. The probe closes it at the end of the
        // block, so connecting there is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    AddProfile(QStringLiteral("Closed"), port);
    ScriptChooser(QStringLiteral("Closed"));
    TMainForm form;
    form.show();
    // The wait allows up to 10 s for the refused connection to be reported and the program to end.
    ASSERT_TRUE(WaitUntil([&] { return form.Terminated(); }, 10000));
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown().first().Icon, miError);
    // A single error message names the server and asks to check the address, the port and the
    // server.
    EXPECT_EQ(m_messages.Shown().first().Text,
              "Failed to connect to server \"127.0.0.1\".\n"
              "Check server address and port are correct and server is running.");
}

// A failed load step must stop the loader and report once, not on every later tick.
TEST_F(StartupTest, ListLoaderStopsAfterAFailedStep)
{
    ScriptChooser(QStringLiteral("Test"));
    TMainForm form(QStringList{QStringLiteral("x")});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return ListIdle(form) && form.lwRoutines->topLevelItemCount() > 0; }));
    // Stopping the change check keeps it from reporting the dead session by itself, so the only
    // message comes from the reload.
    form.CheckUpdate->stop();
    form.Session().SetActive(false);
    form.miRoutineReload->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Shown().isEmpty(); }, 5000));
    EXPECT_EQ(m_messages.Shown().first().Icon, miError);
    EXPECT_FALSE(form.Loader().Running());
    EXPECT_EQ(form.lwRoutines->headerItem()->text(0), "Routine Name");
    // Waiting 100 ms gives a repeating loader time to show a second message; the count must stay
    // at one.
    QTest::qWait(100);
    EXPECT_EQ(m_messages.Shown().size(), 1);  // not repeated every tick
}

TEST_F(StartupTest, DeleteAsksThenRemovesTheRoutineAndReloads)
{
    // MENU is stored in the server's second routine directory, where the test checks the file
    // directly.
    const QString file = server().routineDirs()[1] + QStringLiteral("MENU.m");
    ASSERT_TRUE(QFile::exists(file));
    ScriptChooser(QStringLiteral("Test"));
    TMainForm form(QStringList{QStringLiteral("x")});
    // Set before show(), the mask makes the first load list MENU only.
    form.cbRoutineMask->setEditText(QStringLiteral("MENU"));
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return ListIdle(form) && form.lwRoutines->topLevelItemCount() == 1; }));
    form.lwRoutines->setCurrentItem(form.lwRoutines->topLevelItem(0));
    // No on the confirmation leaves the file in place.
    m_messages.Answer(mbNo);
    form.miRoutineDelete->trigger();
    EXPECT_TRUE(QFile::exists(file));
    m_messages.Answer(mbYes);
    form.miRoutineDelete->trigger();
    EXPECT_EQ(m_messages.Shown().last().Text, "Do you want to delete routine \"MENU\"?");
    EXPECT_EQ(m_messages.Shown().last().Icon, miConfirmation);
    EXPECT_FALSE(QFile::exists(file));
    // After the deletion the list reloads; with mask "MENU" it ends empty.
    ASSERT_TRUE(WaitUntil([&] { return ListIdle(form); }));
    EXPECT_EQ(form.lwRoutines->topLevelItemCount(), 0);
}

// After the server job is killed, Reconnect must keep both open windows and the unsaved edit, and
// Save must then write the text through the new session.
TEST_F(StartupTest, ReconnectAfterTheServerJobDiedKeepsTheWindowsAndSaves)
{
    const QString dir = server().routineDirs()[0];
    {
        QFile f(dir + QStringLiteral("RERECON.m"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RERECON ;old\n q\n");
    }
    ScriptChooser(QStringLiteral("Test"));
    TMainForm form(QStringList{QStringLiteral("x")});
    form.show();
    // Waiting for the change check means the window is connected and its start-up has finished.
    ASSERT_TRUE(WaitUntil([&] { return form.CheckUpdate->isActive() && ListIdle(form); }));
    LoadRoutine(form, QStringLiteral("RERECON"), QStringLiteral("INT"), QString());
    LoadRoutine(form, QStringLiteral("HELLO"), QStringLiteral("INT"), QString());
    TChildForm *edited = FindOpenEditor(form, QStringLiteral("RERECON"));
    ASSERT_NE(edited, nullptr);
    ASSERT_NE(FindOpenEditor(form, QStringLiteral("HELLO")), nullptr);

    // The server job goes away; the user edits on; the change check finds the
    // connection gone and says so once.
    const qint64 job = form.Session().Evaluate("$j").toLongLong();
    ASSERT_GT(job, 0);
    ASSERT_EQ(::kill(pid_t(job), SIGKILL), 0);
    edited->Editor().setText(QStringLiteral("RERECON ;new\n w 1\n q"));
    ASSERT_TRUE(edited->Modified());
    // Calling the timer handler directly runs one change check now; it finds the connection gone
    // and shows one message.
    form.CheckUpdateTimer();
    EXPECT_FALSE(form.Session().Active());
    EXPECT_EQ(m_messages.Shown().size(), 1);

    // Reconnect connects first: no "Connect does not exist." box, both
    // windows stay with their texts.
    m_messages.Clear();
    ScriptChooser(QStringLiteral("Test"));
    // Reconnect connects first; the chooser is its only dialog and no error box appears.
    form.miReconnect->trigger();
    EXPECT_TRUE(m_messages.Shown().isEmpty());
    EXPECT_EQ(m_messages.DialogCount(), 1);
    ASSERT_TRUE(form.Session().Active());
    ASSERT_EQ(form.EditorPages().count(), 2);
    ASSERT_EQ(FindOpenEditor(form, QStringLiteral("RERECON")), edited);
    EXPECT_TRUE(edited->Modified());
    EXPECT_TRUE(form.CheckUpdate->isActive());

    // Now the edit can be saved.
    form.EditorPages().setCurrentWidget(edited);
    form.miSave->trigger();
    EXPECT_TRUE(m_messages.Shown().isEmpty());
    EXPECT_FALSE(edited->Modified());
    QFile saved(dir + QStringLiteral("RERECON.m"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file gains a trailing newline after the final " q".
    EXPECT_EQ(saved.readAll(), QByteArray("RERECON ;new\n w 1\n q\n"));
    form.close();
}

// Offline, a cancelled reconnect keeps a window that holds a modified text open; without modified
// windows it closes the window.
TEST_F(StartupTest, ReconnectCancelledOfflineKeepsAModifiedWindowOpen)
{
    ScriptChooser(QStringLiteral("Test"));
    TMainForm form(QStringList{QStringLiteral("x")});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.Session().Active() && ListIdle(form); }));
    TChildForm *unsaved = NewEditor(form);
    unsaved->Editor().setText(QStringLiteral(" w 2\n"));
    unsaved->SetModified(true);
    // Marking the session inactive stands in for a lost connection without touching the server.
    form.Session().SetActive(false);

    // Offline, the chooser cancelled: the modified text is not put to the
    // closing questions of a session that cannot save it.
    ScriptChooser(QString());
    form.miReconnect->trigger();
    EXPECT_TRUE(m_messages.Shown().isEmpty());
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.EditorPages().count(), 1);
    EXPECT_TRUE(unsaved->Modified());

    // Without modified windows the offline cancel closes the window as before.
    unsaved->SetModified(false);
    ScriptChooser(QString());
    form.miReconnect->trigger();
    EXPECT_TRUE(m_messages.Shown().isEmpty());
    EXPECT_FALSE(form.isVisible());
}

// Covers About under suspended timers, a reconnect stopped by an unsaved routine, a reconnect to a
// second profile, and a refused profile followed by Cancel.
TEST_F(StartupTest, ReconnectReportsAFailureAndCloseWhenTheChooserIsCancelled)
{
    ScriptChooser(QStringLiteral("Test"));
    TMainForm form(QStringList{QStringLiteral("x")});
    form.show();
    ASSERT_TRUE(WaitUntil([&] {
        return form.CheckUpdate->isActive() && ListIdle(form) && form.lwRoutines->topLevelItemCount() > 0;
    }));

    // The About dialog runs with the timers suspended.
    m_messages.OnDialog([&form](QDialog &dialog) {
        EXPECT_NE(qobject_cast<TAboutForm *>(&dialog), nullptr);
        EXPECT_TRUE(form.TimersSuspended());
        EXPECT_FALSE(form.CheckUpdate->isActive());
        return int(QDialog::Accepted);
    });
    form.miAbout->trigger();
    // After the dialog the change check runs again.
    EXPECT_TRUE(form.CheckUpdate->isActive());

    // An unsaved routine whose naming is abandoned stops the reconnect before the chooser.
    TChildForm *unsaved = NewEditor(form);
    unsaved->Editor().setText(QStringLiteral(" w 1\n"));
    unsaved->SetModified(true);
    QStringList dialogs;
    // The handler records and rejects each dialog. Exactly one appears and it is not the chooser,
    // so the reconnect stops before choosing.
    m_messages.OnDialog([&dialogs](QDialog &dialog) {
        dialogs << QString::fromLatin1(dialog.metaObject()->className());
        return int(QDialog::Rejected);
    });
    form.miReconnect->trigger();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_FALSE(dialogs.contains(QStringLiteral("TConnectForm")));
    EXPECT_EQ(form.EditorPages().count(), 1);
    EXPECT_TRUE(form.Session().Active());
    unsaved->SetModified(false);
    form.EditorPagesCloseClick(0);
    ASSERT_TRUE(WaitUntil([&] { return form.EditorPages().count() == 0; }, 2000));

    // Reconnect to another profile of the same server.
    AddProfile(QStringLiteral("Again"), server().port());
    ScriptChooser(QStringLiteral("Again"));
    form.miReconnect->trigger();
    EXPECT_TRUE(form.Session().Active());
    EXPECT_EQ(form.windowTitle(), "Oskel Routine Editor @ 127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return ListIdle(form) && form.lwRoutines->topLevelItemCount() > 0; }));

    // A profile that cannot connect: the message, the chooser again; Cancel closes the window.
    int port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    AddProfile(QStringLiteral("Closed"), port);
    m_messages.Clear();
    // Two scripts in order: the first chooser picks "Closed"; after the failure the chooser
    // appears again and the second script cancels it.
    ScriptChooser(QStringLiteral("Closed"));
    ScriptChooser(QString());
    form.miReconnect->trigger();
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown().first().Text,
              "Failed to connect to \"Closed\"\r\nCheck server is on and license is enough available.");
    // Both choosers were shown; the cancel leaves no session and hides the window.
    EXPECT_EQ(m_messages.DialogCount(), 2);
    EXPECT_FALSE(form.Session().Active());
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
