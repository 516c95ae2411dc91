// The debugger in the routine editor's main window: its menu, keys, page and
// gutter item, the entry offered from the caret, and a run against a real
// GT.M server that stops at a mark, opens the routines it stops in with the
// current line marked, and ends without leaving its server job.

#include "reapp.h"
#include "../debugger/fixtureroutines.h"

#include "debugger/ui/debugactions.h"
#include "debugger/ui/debugcontroller.h"
#include "debugger/ui/debugpage.h"
#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/debugwiring.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinelistloader.h"
#include "session/connection.h"
#include "session/oskconnect.h"
#include "session/ui/connectform.h"
#include "session/ui/serverwaitform.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QImage>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using DebugWiringTest = EditorFixture;

// Checks the window as built: the Debug menu sits directly before the Window menu, the output
// pages end with Debug, every debugger action has a toolbar button with a picture no other button
// shares, and no Debug key is also bound to another action of the window.
TEST_F(DebugWiringTest, MenuButtonsAndPageSitInTheWindowWithoutKeyCollisions)
{
    TMainForm form;
    QStringList menus;
    for (QAction *a : form.menuBar()->actions())
        menus << a->text();
    // indexOf gives -1 when no menu has that text, so the assert stops the test there and prints
    // every menu caption it did find.
    const qsizetype debug = menus.indexOf(QStringLiteral("&Debug"));
    ASSERT_GE(debug, 0) << menus.join(',').toStdString();
    // value() gives an empty string past the end, so a Debug menu placed last fails this
    // comparison instead of reading out of range.
    EXPECT_EQ(menus.value(debug + 1), form.mnWindow->title());

    QStringList pages;
    for (int i = 0; i < form.OutputPages->count(); ++i)
        pages << form.OutputPages->tabText(i);
    // The whole list is compared, so any extra page or a different order fails, not just a missing
    // Debug page.
    EXPECT_EQ(pages, (QStringList{"Compile", "Search", "Debug"}));

    const TDebugActions &actions = form.DebugWiring().Actions();
    for (QAction *a : {actions.Debug, actions.Run, actions.Continue, actions.StepInto, actions.StepOver,
                       actions.StepOut, actions.Stop, actions.Evaluate})
        EXPECT_TRUE(form.ToolBar->actions().contains(a)) << a->text().toStdString();
    // Each button shows a picture of its own, not its caption.
    QList<QImage> pictures;
    for (QAction *a : {actions.Debug, actions.Run, actions.Continue, actions.StepInto, actions.StepOver,
                       actions.StepOut, actions.Stop, actions.Evaluate}) {
        // Each icon is rendered at 24x24 and compared pixel for pixel; an action with no icon
        // gives a null image and stops the test there.
        const QImage picture = a->icon().pixmap(24, 24).toImage();
        ASSERT_FALSE(picture.isNull()) << a->text().toStdString();
        // Two actions drawing the same picture make the later one fail here, even if their
        // captions differ.
        EXPECT_FALSE(pictures.contains(picture)) << a->text().toStdString();
        pictures << picture;
    }

    // No key of the Debug menu is taken by another item of the window or
    // of its editor's popup.
    TChildForm *w = NewEditor(form);
    // An editor is opened before the keys are gathered, so the actions of its popup menu are
    // counted along with the window's own.
    ASSERT_NE(w, nullptr);
    const QList<QAction *> debugActions = actions.All();
    // Maps each key's text to every action of the form bound to it, the Debug actions included, so
    // a key that no other action holds has exactly one entry.
    std::map<QString, QStringList> byKey;
    for (QAction *a : form.findChildren<QAction *>())
        for (const QKeySequence &k : a->shortcuts())
            byKey[k.toString()] << a->objectName() + QLatin1Char(' ') + a->text();
    int keys = 0;
    for (QAction *a : debugActions) {
        for (const QKeySequence &k : a->shortcuts()) {
            ++keys;
            // A count of 2 or more means another action shares the key; the message then names
            // every holder by object name and caption.
            EXPECT_EQ(byKey[k.toString()].size(), 1) << byKey[k.toString()].join(", ").toStdString();
        }
    }
    // At least eight bound keys are required, so Debug actions that had lost all their shortcuts
    // could not pass the loop above by having nothing to check.
    EXPECT_GE(keys, 8);
    EXPECT_EQ(actions.Debug->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(actions.StepOver->shortcut(), QKeySequence(Qt::Key_F10));
}

TEST_F(DebugWiringTest, GutterItemEditsOnlyAMarkedLine)
{
    TMainForm form;
    TChildForm *w = NewEditor(form);
    w->Document().SetName(QStringLiteral("ROU"));
    w->SetLines({QStringLiteral("ROU ;x"), QStringLiteral(" s a=1"), QStringLiteral(" q")});
    w->GutterClick(2);
    for (int line : {1, 2}) {
        QMenu menu;
        form.AddGutterActions(*w, line, menu);
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions()[0]->text(), "Breakpoint Condition...");
        EXPECT_EQ(menu.actions()[0]->isEnabled(), line == 2) << line;
    }
}

TEST_F(DebugWiringTest, RightClickInTheGutterShowsTheMarkItemsInTheTextTheEditorPopup)
{
    TMainForm form;
    TChildForm *w = NewEditor(form);
    w->Document().SetName(QStringLiteral("ROU"));
    w->SetLines({QStringLiteral("ROU ;x"), QStringLiteral(" s a=1"), QStringLiteral(" q")});
    w->GutterClick(2);
    QsciScintilla &editor = w->Editor();
    // The y position, in editor pixels, of the start of the second line (Scintilla counts lines
    // from 0), used to aim the right clicks at that line.
    const int y = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L,
                                           long(editor.positionFromLineIndex(1, 0))));
    // The three margins together make up the gutter: half its width lands inside it, and 20 pixels
    // past it lands in the text.
    const int gutter = editor.marginWidth(0) + editor.marginWidth(1) + editor.marginWidth(2);

    QStringList items;
    bool enabled = false;
    // The assertions read the results right after the first emit, so this timer is what finds the
    // gutter menu, records its items and closes it.
    QTimer::singleShot(200, &form, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions()) {
                items << a->text();
                // Keeps the state of the last item only; with the one item expected, that is the
                // condition item's state.
                enabled = a->isEnabled();
            }
            menu->close();
        }
    });
    emit editor.customContextMenuRequested(QPoint(gutter / 2, y + 2));
    EXPECT_EQ(items, QStringList{"Breakpoint Condition..."});
    EXPECT_TRUE(enabled);

    emit editor.customContextMenuRequested(QPoint(gutter + 20, y + 2));
    // Here the editor's popup is still open when the emit returns, so it is checked as the active
    // popup and then closed by hand.
    EXPECT_EQ(QApplication::activePopupWidget(), &w->PopupMenu());
    w->PopupMenu().close();
}

TEST_F(DebugWiringTest, CurrentLineMarkFollowsTheHostAndClears)
{
    TMainForm form;
    TChildForm *a = NewEditor(form);
    a->Document().SetName(QStringLiteral("A"));
    a->SetLines({QStringLiteral("A ;"), QStringLiteral(" q")});
    TChildForm *b = NewEditor(form);
    b->Document().SetName(QStringLiteral("B"));
    b->SetLines({QStringLiteral("B ;"), QStringLiteral(" s x=1"), QStringLiteral(" q")});
    TDebugHost &host = form.DebugWiring();
    host.SetCurrentLine(QStringLiteral("B"), 2);
    EXPECT_EQ(b->CurrentLine(), 2);
    EXPECT_EQ(a->CurrentLine(), 0);
    host.SetCurrentLine(QStringLiteral("A"), 1);
    EXPECT_EQ(a->CurrentLine(), 1);
    EXPECT_EQ(b->CurrentLine(), 0);
    host.SetCurrentLine(QString(), 0);
    EXPECT_EQ(a->CurrentLine(), 0);
}

// WCAG's contrast ratio of two colours (1 to 21).
double Contrast(QColor a, QColor b)
{
    // Relative luminance: each sRGB channel is made linear (the low part by division, the rest by
    // the 2.4 power) and the channels are weighted by the eye's sensitivity.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter; white
    // against black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background of 1-based `line` as drawn (the most frequent colour of its
// text area), and the colours its characters are drawn in: the breakpoint
// text indicator's where it covers them, else their style's.
QColor Scintilla(long bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

std::pair<QColor, QList<QColor>> LineColours(TChildForm &w, int line)
{
    QsciScintilla &e = w.Editor();
    // Scrolls to the top so that the line's pixel positions fall inside the viewport that is
    // grabbed below.
    e.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    // `line` is counted from 1 and Scintilla counts lines from 0, hence the minus one here and
    // below.
    const long start = e.positionFromLineIndex(line - 1, 0);
    const long end = e.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line - 1));
    const int x0 = int(e.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, start));
    const int x1 = int(e.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, end));
    const int y0 = int(e.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L, start));
    const int h = int(e.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, long(line - 1)));
    const QImage image = e.viewport()->grab().toImage();
    std::map<QRgb, int> counts;
    // The scan is clipped to the grabbed image, and each pixel is masked to its RGB part so alpha
    // does not split one colour into several.
    for (int y = qMax(y0, 0); y < y0 + h && y < image.height(); ++y)
        for (int x = qMax(x0, 0); x < x1 && x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    // Glyph pixels are fewer than background pixels, so the most frequent colour stands for the
    // background; a line with no pixels scanned gives an invalid QColor.
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    const QColor background = most == counts.end() ? QColor() : QColor(QRgb(most->first));

    QList<QColor> text;
    const int indicator = TChildForm::kBreakpointTextIndicator;
    for (long pos = start; pos < end; ++pos) {
        // Blanks draw no foreground, so only visible characters add colours to the list.
        if (QChar(char(e.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, pos))).isSpace())
            continue;
        // Where the breakpoint indicator covers a character, the indicator's colour is the one
        // drawn; Scintilla returns colours as BGR numbers, so 0x0000FF becomes red through
        // Scintilla().
        const QColor c = e.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, long(indicator), pos)
            ? Scintilla(e.SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, long(indicator)))
            : Scintilla(e.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, e.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)));
        // Each colour is kept once, in the order it is first met.
        if (!text.contains(c))
            text.append(c);
    }
    return {background, text};
}

TEST_F(DebugWiringTest, TheStoppedLineKeepsItsTextReadable)
{
    TMainForm form;
    TChildForm *w = NewEditor(form);
    w->resize(800, 300);
    w->Document().SetName(QStringLiteral("B"));
    w->Document().SetType(QStringLiteral("INT"));
    w->SetLines({QStringLiteral("B ; marks"), QStringLiteral(" s total=total+1 w \"line two\",!"), QStringLiteral(" q")});
    form.Debugger().ToggleBreakpoint(w->Database(), QStringLiteral("B"), 2);
    ASSERT_EQ(w->BreakpointColouredLines(), QList<int>{2});
    // The caret goes to the third line (0-based index 2), not the marked one.
    w->Editor().setCursorPosition(2, 0);
    TDebugHost &host = form.DebugWiring();

    const auto minimumContrast = [&](int line) {
        // Lets the editor repaint after the current line moved, before its pixels are grabbed.
        QCoreApplication::processEvents();
        const auto [background, text] = LineColours(*w, line);
        EXPECT_FALSE(text.isEmpty());
        // 21 is the highest ratio possible, so any colour found lowers it.
        double lowest = 21;
        for (const QColor &c : text)
            lowest = std::min(lowest, Contrast(c, background));
        return lowest;
    };
    // Stopped on the marked line, and on a line without a mark.
    host.SetCurrentLine(QStringLiteral("B"), 2);
    EXPECT_EQ(LineColours(*w, 2).first, QColor(255, 240, 120));  // the stopped line's marker
    // 4.5 to 1 is the WCAG AA minimum for normal text.
    EXPECT_GE(minimumContrast(2), 4.5);
    host.SetCurrentLine(QStringLiteral("B"), 3);
    EXPECT_GE(minimumContrast(3), 4.5);
    // Left again, the marked line has its white text on red back.
    QCoreApplication::processEvents();
    const auto [marked, markedText] = LineColours(*w, 2);
    EXPECT_EQ(marked, QColor(255, 0, 0));
    EXPECT_EQ(markedText, QList<QColor>{QColor(Qt::white)});
}

// EntryOfLine takes a 0-based caret and uses the nearest label at or above it; a caret past the
// end uses the last label, an empty routine name gives no entry, and a routine with no labels
// gives "D ^name".
TEST(DebugEntryTest, EntryOfTheCaretLine)
{
    const QStringList lines{"DEMO ; demo", " w 1", "TOTAL(n) ; sum", " ; note", " q n", "%X q"};
    const struct {
        int caret;
        QString routine;
        QString entry;
    } cases[] = {
        {0, "DEMO", "D DEMO^DEMO"},
        {1, "DEMO", "D DEMO^DEMO"},
        {2, "DEMO", "D TOTAL^DEMO"},
        {4, "DEMO", "D TOTAL^DEMO"},
        {5, "DEMO", "D %X^DEMO"},
        {99, "DEMO", "D %X^DEMO"},
        {1, "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EntryOfLine(lines, c.caret, c.routine), c.entry) << c.caret;
    EXPECT_EQ(EntryOfLine({" w 1", " q"}, 1, "NOLAB"), "D ^NOLAB");
}

// ---------------------------------------------------------------------------
// Runs against a real server

class DebugRunTest : public DebuggerServerTest {
protected:
    void SetUp() override
    {
        DebuggerServerTest::SetUp();
        EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        // Settings go to the temporary directory, so the connection written below and anything the
        // form saves land there.
        SetSettingsDirectory(m_dir.path());
        // Any message box that the test did not script fails the test, with its text.
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        TConnection c;
        c.Name = QStringLiteral("Test");
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = QString::number(server().port());
        c.Encoding = QStringLiteral("UTF-8");
        WriteConnection(c);
    }
    void TearDown() override { SetSettingsDirectory(QString()); }

    // Connects `form` through the chooser and waits until it works.
    void Connect(TMainForm &form)
    {
        // The chooser is scripted to fill its list, select the first entry (the connection written
        // in SetUp) and accept.
        m_messages.OnDialog([](QDialog &dialog) {
            auto *chooser = qobject_cast<TConnectForm *>(&dialog);
            EXPECT_NE(chooser, nullptr) << "expected the connection chooser";
            if (!chooser)
                return int(QDialog::Rejected);
            chooser->FormShow();
            QTreeWidgetItem *item = chooser->lwConnections->topLevelItem(0);
            chooser->lwConnections->setCurrentItem(item);
            item->setSelected(true);
            return int(QDialog::Accepted);
        });
        form.show();
        // Connected means the form's update timer is running and the routine list loader has
        // finished.
        ASSERT_TRUE(WaitUntil([&] { return form.CheckUpdate->isActive() && !form.Loader().Running(); }));
    }
    // Connects `form` and opens `routine` in it.
    void ConnectAndOpen(TMainForm &form, const QString &routine, TChildForm *&window)
    {
        ASSERT_NO_FATAL_FAILURE(Connect(form));
        LoadRoutine(form, routine, QStringLiteral("INT"), QString());
        window = FindOpenEditor(form, routine);
        ASSERT_NE(window, nullptr);
    }
    // The entry dialog of Debug answers `entry`.
    void ScriptEntry(const QString &entry)
    {
        // Answers the entry dialog with `entry`, after checking that the caret on the second line
        // proposed the routine's first label.
        m_messages.OnDialog([entry](QDialog &dialog) {
            auto *text = dialog.findChild<QComboBox *>(QStringLiteral("cbText"));
            EXPECT_NE(text, nullptr) << "expected the entry dialog";
            if (!text)
                return int(QDialog::Rejected);
            EXPECT_EQ(text->currentText(), "D DBGFIX^DBGFIX");  // from the caret
            text->setEditText(entry);
            return int(QDialog::Accepted);
        });
    }
    // The first server job missing from `before`; 0 when no new job has appeared.
    qint64 NewJob(const QList<qint64> &before) const
    {
        for (qint64 pid : server().connectionJobs())
            if (!before.contains(pid))
                return pid;
        return 0;
    }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    TScopedMessageLayer m_layer{m_messages};
};

TEST_F(DebugRunTest, AStopOpensTheRoutinesWithTheCurrentLineAndTheEditorStaysFree)
{
    TMainForm form(QStringList{QStringLiteral("x")});
    TChildForm *fix = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectAndOpen(form, QStringLiteral("DBGFIX"), fix));
    fix->GutterClick(6);  // w "t=",t,!
    ASSERT_EQ(FindOpenEditor(form, QStringLiteral("DBGSUB")), nullptr);

    TDebugWiring &wiring = form.DebugWiring();
    TDebugPage &page = wiring.Page();
    auto *stack = page.findChild<QListWidget *>(QStringLiteral("lwStack"));
    auto *output = page.findChild<QPlainTextEdit *>(QStringLiteral("memoOutput"));
    ASSERT_TRUE(stack && output);
    // Jobs that exist before the run, so the run's own job is found as the new one.
    const QList<qint64> jobsBefore = server().connectionJobs();

    int stop = 0;
    qint64 debugJob = 0;
    QString editorAnswer;
    // awaitingCommand fires at each stop; this handler drives the run: step over at the mark, step
    // into the call, continue, and stop at any later stop.
    QObject::connect(&wiring.Controller(), &TDebugController::awaitingCommand, &form, [&] {
        ++stop;
        SCOPED_TRACE(stop);
        if (stop == 1) {
            debugJob = NewJob(jobsBefore);
            EXPECT_EQ(form.OutputPages->currentWidget(), &page);
            EXPECT_EQ(form.ActiveWindow(), fix);
            EXPECT_EQ(fix->CurrentLine(), 6);
            int line = 0, index = 0;
            fix->Editor().getCursorPosition(&line, &index);
            EXPECT_EQ(line, 5);
            ASSERT_EQ(stack->count(), 1);
            EXPECT_EQ(stack->item(0)->text(), "DBGFIX+5^DBGFIX");
            // The editor's own session answers while the run is stopped.
            editorAnswer = QString::fromLatin1(form.Session().Evaluate("$t(+3^DBGSUB)"));
            wiring.Actions().StepOver->trigger();
        } else if (stop == 2) {
            EXPECT_EQ(fix->CurrentLine(), 7);
            wiring.Actions().StepInto->trigger();
        } else if (stop == 3) {
            // A stop in a routine that was not open opens it.
            TChildForm *sub = FindOpenEditor(form, QStringLiteral("DBGSUB"));
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(form.ActiveWindow(), sub);
            EXPECT_EQ(sub->CurrentLine(), 3);
            EXPECT_EQ(fix->CurrentLine(), 0);
            ASSERT_EQ(stack->count(), 2);
            EXPECT_EQ(stack->item(1)->text(), "DBGFIX+6^DBGFIX");
            wiring.Actions().Continue->trigger();
        } else {
            // A fourth stop is not expected; stopping there keeps the test from hanging and the
            // count below fails.
            wiring.Controller().Stop();
        }
    });
    ScriptEntry(QStringLiteral("D ^DBGFIX"));
    fix->Editor().setCursorPosition(1, 0);
    // The checks below read the finished run, so the trigger returns only after the run has ended.
    wiring.Actions().Debug->trigger();

    EXPECT_EQ(stop, 3);
    EXPECT_EQ(editorAnswer, "SUB(n) ; doubles n");
    // The program's output, followed by the marker the page appends when the run ends.
    EXPECT_EQ(output->toPlainText(), "t=15\nsub 30\nafter sub\n\n[finished]");
    EXPECT_EQ(wiring.Controller().State(), TDebugController::dsIdle);
    EXPECT_EQ(fix->CurrentLine(), 0);
    EXPECT_EQ(FindOpenEditor(form, QStringLiteral("DBGSUB"))->CurrentLine(), 0);
    EXPECT_NE(debugJob, 0);
    // The job the run used must end, not stay on the server.
    EXPECT_TRUE(JobEnds(debugJob));
    EXPECT_TRUE(form.Session().Active());
    EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(DebugRunTest, ClosingTheWindowWhileStoppedEndsTheRunThenCloses)
{
    TMainForm form(QStringList{QStringLiteral("x")});
    TChildForm *fix = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectAndOpen(form, QStringLiteral("DBGFIX"), fix));
    fix->GutterClick(6);
    TDebugWiring &wiring = form.DebugWiring();
    const QList<qint64> jobsBefore = server().connectionJobs();

    qint64 debugJob = 0;
    bool stillOpen = false;
    QString ending;
    QObject::connect(&wiring.Controller(), &TDebugController::finished, &form,
                     [&](const QString &message) { ending = message; });
    QObject::connect(&wiring.Controller(), &TDebugController::awaitingCommand, &form, [&] {
        debugJob = NewJob(jobsBefore);
        form.close();
        // Closing during a stop must end the run first, so the window is still shown right after
        // close().
        stillOpen = form.isVisible();  // the run's frames are still below
        // Should the close leave the run standing, end it so the test fails
        // instead of waiting forever.
        QTimer::singleShot(20000, &form, [&] { wiring.Controller().Stop(); });
    });
    ScriptEntry(QStringLiteral("D ^DBGFIX"));
    fix->Editor().setCursorPosition(1, 0);
    wiring.Actions().Debug->trigger();

    EXPECT_TRUE(stillOpen);
    // The run reports that it was stopped rather than finished.
    EXPECT_EQ(ending, "stopped");
    ASSERT_NE(debugJob, 0);
    EXPECT_TRUE(JobEnds(debugJob));
    // Once the run has ended, the window closes by itself within five seconds.
    EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000));
}

TEST_F(DebugRunTest, ModifiedRoutinesAreOfferedForSavingBeforeARun)
{
    TMainForm form(QStringList{QStringLiteral("x")});
    TChildForm *sub = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectAndOpen(form, QStringLiteral("DBGSUB"), sub));
    QStringList lines = sub->Lines();
    lines.append(QStringLiteral("EDITED w \"edited\",! q"));
    sub->SetLines(lines);
    ASSERT_TRUE(sub->Modified());
    TDebugWiring &wiring = form.DebugWiring();
    auto *output = wiring.Page().findChild<QPlainTextEdit *>(QStringLiteral("memoOutput"));
    ASSERT_NE(output, nullptr);
    const QString file = server().routineDirs().value(0) + QStringLiteral("DBGSUB.m");

    // Cancel: nothing runs and nothing is written.
    m_messages.Answer(mbCancel);
    // With Cancel scripted as the answer to the save question, Start must neither run nor save.
    wiring.Controller().Start(QStringLiteral("D EDITED^DBGSUB"), false);
    // An empty history shows that no run started.
    EXPECT_TRUE(wiring.Controller().History().isEmpty());
    EXPECT_TRUE(sub->Modified());
    QFile disk(file);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_FALSE(disk.readAll().contains("EDITED"));
    disk.close();

    // Yes: the routine is saved, and the run executes the saved text.
    m_messages.Answer(mbYes);
    // With Yes, the routine is saved first, so the run finds the new EDITED label in the file on
    // disk.
    wiring.Controller().Start(QStringLiteral("D EDITED^DBGSUB"), false);
    EXPECT_FALSE(sub->Modified());
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_TRUE(disk.readAll().contains("EDITED"));
    EXPECT_TRUE(output->toPlainText().startsWith(QStringLiteral("edited\n"))) << output->toPlainText().toStdString();
    // One question for each Start: the cancelled one and the accepted one.
    ASSERT_EQ(m_messages.Shown().size(), 2);
    // Enter answers the question without writing anything.
    EXPECT_EQ(m_messages.Shown()[0].Default, mbNo);
}

TEST_F(DebugRunTest, WhileTheProgramRunsTheWindowStaysUsableAndStopEndsIt)
{
    // The program's own wait window, as oskre installs it: it must not come
    // up for the run's session, only for the editor's.
    TServerWaitWindow waitWindow;
    // The wait handler is process-wide; the Restore guard below removes it on every exit from the
    // test, including a failed assert.
    TOskConnect::SetWaitHandler(&waitWindow);
    struct Restore {
        ~Restore() { TOskConnect::SetWaitHandler(nullptr); }
    } restore;

    TMainForm form(QStringList{QStringLiteral("x")});
    TChildForm *fix = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectAndOpen(form, QStringLiteral("DBGFIX"), fix));
    TDebugWiring &wiring = form.DebugWiring();
    const QList<qint64> jobsBefore = server().connectionJobs();

    qint64 debugJob = 0;
    bool looked = false;
    QString editorAnswer;
    QString ending;
    QObject::connect(&wiring.Controller(), &TDebugController::finished, &form,
                     [&](const QString &message) { ending = message; });
    // Well after the wait window's delay, while the program spins.
    QTimer::singleShot(int(TServerWaitWindow::kShowAfterMs) + 800, &form, [&] {
        // Runs while D SPIN^DBGFIX is still looping, past the delay after which the wait window
        // would show.
        looked = true;
        EXPECT_EQ(wiring.Controller().State(), TDebugController::dsRunning);
        // No modal window blocks the editor while the program runs.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The wait window was either never built or is hidden: the run's session did not raise it.
        EXPECT_TRUE(waitWindow.Form() == nullptr || !waitWindow.Form()->isVisible());
        debugJob = NewJob(jobsBefore);
        // The editor's session still answers while the run's session is busy.
        editorAnswer = QString::fromLatin1(form.Session().Evaluate("1+2"));
        wiring.Actions().Stop->trigger();
    });
    m_messages.OnDialog([](QDialog &dialog) {
        auto *text = dialog.findChild<QComboBox *>(QStringLiteral("cbText"));
        EXPECT_NE(text, nullptr) << "expected the entry dialog";
        if (!text)
            return int(QDialog::Rejected);
        text->setEditText(QStringLiteral("D SPIN^DBGFIX"));
        return int(QDialog::Accepted);
    });
    // Run goes through the same entry dialog as Debug; the timer above stops the program.
    wiring.Actions().Run->trigger();

    EXPECT_TRUE(looked);
    EXPECT_EQ(editorAnswer, "3");
    EXPECT_EQ(ending, "stopped");
    ASSERT_NE(debugJob, 0);
    EXPECT_TRUE(JobEnds(debugJob));
    // The program's handler is back for every session.
    EXPECT_EQ(TOskConnect::WaitHandler(), &waitWindow);
    // The editor's session stays connected after the run has been stopped.
    EXPECT_TRUE(form.Session().Active());
    EXPECT_TRUE(m_messages.Shown().isEmpty());
}

}  // namespace
