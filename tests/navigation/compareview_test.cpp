// The compare widget and dialog, the history dialog and the navigation keys,
// offscreen.

#include "navigation/navigationkeys.h"
#include "navigation/ui/comparewidget.h"
#include "navigation/ui/historydialog.h"
#include "profiles/qtapp.h"

#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Splits on newlines only; a trailing newline would add an empty last element, which none of the
// texts here have.
QStringList Lines(const char *text) { return QString::fromLatin1(text).split(QLatin1Char('\n')); }

// Which marker of the compare widget a row carries (-1: none).
int RowMarker(QsciScintilla *view, int row)
{
    // markersAtLine returns a bit mask with bit m set for marker number m.
    const unsigned mask = view->markersAtLine(row);
    // Markers are tried in this order and the first one set wins, so a row carrying several
    // reports only one.
    for (int m : {TCompareWidget::kDeletedMarker, TCompareWidget::kInsertedMarker, TCompareWidget::kChangedMarker,
                  TCompareWidget::kFillerMarker})
        if (mask & (1u << m))
            return m;
    return -1;
}

bool CharMarked(QsciScintilla *view, int row, int index)
{
    const long pos = view->positionFromLineIndex(row, index);
    // SCI_INDICATORALLONFOR returns a mask of every indicator on the character at pos, one bit per
    // indicator number.
    const long on = view->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR, pos);
    return on & (1L << TCompareWidget::kChangedCharsIndicator);
}

// The line number a row shows in the margin (empty on a filler row).
QByteArray MarginNumber(QsciScintilla *view, int row)
{
    // The first call passes no buffer and only returns the text length; the second fills the sized
    // array, and a length of 0 leaves it empty, as on filler rows.
    const long size = view->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, (unsigned long)row, (long)0);
    QByteArray text(int(size), '\0');
    if (size > 0)
        view->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, (unsigned long)row, text.data());
    return text;
}

// Against the server text, mine changes the second line and inserts " w !" before the last, so the
// pair has one changed block and one inserted block.
const QStringList kServer = Lines("DEMO ; server\n s x=1\n w x\n q");
const QStringList kMine = Lines("DEMO ; server\n s x=2\n w x\n w !\n q");

TEST(CompareWidget, MarksChangedInsertedAndDeletedRowsAndTheChangedCharacters)
{
    EnsureApp();
    TCompareWidget w;
    // The left side loses "gone" and the right gains "added", so each side needs one filler row
    // and both views end with six rows.
    w.SetTexts(Lines("a\nold 1\nc\ngone\nd"), Lines("a\nnew 1\nc\nd\nadded"));
    EXPECT_EQ(w.LeftView()->lines(), w.RightView()->lines());  // aligned rows
    EXPECT_EQ(w.LeftView()->text(), QStringLiteral("a\nold 1\nc\ngone\nd\n"));
    // Filler rows are empty lines: the last row on the left, the fourth on the right.
    EXPECT_EQ(w.RightView()->text(), QStringLiteral("a\nnew 1\nc\n\nd\nadded"));
    const int none = -1;
    const int rows[][2] = {
        {none, none},
        {TCompareWidget::kChangedMarker, TCompareWidget::kChangedMarker},
        {none, none},
        {TCompareWidget::kDeletedMarker, TCompareWidget::kFillerMarker},
        {none, none},
        {TCompareWidget::kFillerMarker, TCompareWidget::kInsertedMarker},
    };
    // Rows 0, 2 and 4 are equal; row 1 is changed on both sides, row 3 is deleted on the left
    // against a filler, and row 5 is inserted on the right against a filler.
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(RowMarker(w.LeftView(), r), rows[r][0]) << "row " << r;
        EXPECT_EQ(RowMarker(w.RightView(), r), rows[r][1]) << "row " << r;
    }
    // The margins number each side's own lines and skip its filler rows.
    const char *leftNumbers[] = {"1", "2", "3", "4", "5", ""};
    const char *rightNumbers[] = {"1", "2", "3", "", "4", "5"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(MarginNumber(w.LeftView(), r), QByteArray(leftNumbers[r])) << "row " << r;
        EXPECT_EQ(MarginNumber(w.RightView(), r), QByteArray(rightNumbers[r])) << "row " << r;
    }
    // "old" and "new" are marked, " 1" is not.
    EXPECT_TRUE(CharMarked(w.LeftView(), 1, 0));
    EXPECT_TRUE(CharMarked(w.RightView(), 1, 1));
    EXPECT_FALSE(CharMarked(w.LeftView(), 1, 4));
    EXPECT_FALSE(CharMarked(w.RightView(), 1, 5));
    EXPECT_FALSE(CharMarked(w.LeftView(), 0, 0));
    EXPECT_TRUE(w.LeftView()->isReadOnly());
    EXPECT_TRUE(w.RightView()->isReadOnly());
}

TEST(CompareWidget, WalksTheDifferencesAndTakesBlocksAcross)
{
    EnsureApp();
    TCompareWidget w;
    // The widget is sized and shown so that caret moves and button clicks are delivered as they
    // are in use.
    w.resize(800, 300);
    w.show();
    w.SetTexts(kServer, kMine);
    // Differences holds one entry per block of differing rows, and the first one becomes current
    // after SetTexts.
    ASSERT_EQ(w.Differences().size(), 2);
    EXPECT_EQ(w.CurrentBlock(), w.Differences()[0]);
    w.NextDifference();
    EXPECT_EQ(w.CurrentBlock(), w.Differences()[1]);
    w.PreviousDifference();
    EXPECT_EQ(w.CurrentBlock(), w.Differences()[0]);

    // A click (caret) in the inserted row makes it current.
    w.RightView()->setCursorPosition(3, 1);
    QApplication::processEvents();
    EXPECT_EQ(w.CurrentBlock(), w.Differences()[1]);
    w.SetCurrentBlock(w.Differences()[0]);

    // Copy takes the current block from the left (server) side into the right side, which is what
    // Result returns.
    auto *copy = w.findChild<QPushButton *>(QStringLiteral("btnCopyBlock"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    // After the changed line is copied, the right text differs from the server's only by the
    // inserted " w !".
    EXPECT_EQ(w.Result(), Lines("DEMO ; server\n s x=1\n w x\n w !\n q"));
    ASSERT_EQ(w.Differences().size(), 1);  // the inserted line is left, and now current
    EXPECT_EQ(w.CurrentBlock(), w.Differences()[0]);
    // Copying the inserted block against a left filler removes that line, so Result equals the
    // server text.
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(w.Result(), kServer);
    EXPECT_TRUE(w.Differences().isEmpty());
    // With nothing left to walk, CurrentBlock is -1 and the copy button is disabled.
    EXPECT_EQ(w.CurrentBlock(), -1);
    EXPECT_FALSE(copy->isEnabled());
}

TEST(CompareWidget, ScrollsBothViewsTogether)
{
    EnsureApp();
    QStringList left, right;
    // Every 50th right line is negated, and i = 0 stays 0, so rows 50 to 250 differ and no row is
    // inserted; rows therefore align one to one, and both views can show the same first line.
    for (int i = 0; i < 300; ++i) {
        left.append(QStringLiteral(" s x=%1").arg(i));
        right.append(QStringLiteral(" s x=%1").arg(i % 50 == 0 ? -i : i));
    }
    TCompareWidget w;
    w.resize(800, 300);
    w.show();
    w.SetTexts(left, right);
    // Layout must settle before scrolling, and each later processEvents lets the other view
    // follow.
    QApplication::processEvents();
    w.LeftView()->setFirstVisibleLine(120);
    QApplication::processEvents();
    EXPECT_EQ(w.RightView()->firstVisibleLine(), 120);
    w.RightView()->setFirstVisibleLine(40);
    QApplication::processEvents();
    EXPECT_EQ(w.LeftView()->firstVisibleLine(), 40);
}

TEST(CompareDialog, ReturnsTheTextTheUserSettledOn)
{
    // Each block builds a fresh dialog, and leaving the block destroys it before the next is made.
    EnsureApp();
    {
        TCompareDialog dialog(QStringLiteral("DEMO"), kServer, kMine);
        // Take server accepts the dialog with the server text as the result.
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnTakeServer")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Outcome(), TCompareDialog::TakeServer);
        EXPECT_EQ(dialog.Result(), kServer);
    }
    {
        TCompareDialog dialog(QStringLiteral("DEMO"), kServer, kMine);
        // Copying the current block before Keep mine shows that KeepMine returns the edited right
        // side, not the text first given.
        dialog.Compare()->CopyCurrentBlock();  // the changed line from the server
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnKeepMine")), Qt::LeftButton);
        EXPECT_EQ(dialog.Outcome(), TCompareDialog::KeepMine);
        EXPECT_EQ(dialog.Result(), Lines("DEMO ; server\n s x=1\n w x\n w !\n q"));
    }
    {
        TCompareDialog dialog(QStringLiteral("DEMO"), kServer, kMine);
        // Cancel rejects the dialog and reports Cancelled.
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.Outcome(), TCompareDialog::Cancelled);
    }
}

TEST(CompareDialog, EscapeInEitherTextClosesTheDialog)
{
    EnsureApp();
    // The test runs once with focus in each view, and the Escape sent to that view must close the
    // whole dialog.
    for (const bool left : {false, true}) {
        TCompareDialog dialog(QStringLiteral("DEMO"), kServer, kMine);
        dialog.show();
        dialog.activateWindow();
        // The window must be active, or the key events below would not reach the focused view.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QsciScintilla *view = left ? dialog.Compare()->LeftView() : dialog.Compare()->RightView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << (left ? "left" : "right");
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.Outcome(), TCompareDialog::Cancelled);
    }
}

// Enter takes no version: the dialog comes up while the user may be typing,
// and its default answer keeps the editor's text as it is.
TEST(CompareDialog, EnterKeepsTheEditorsText)
{
    EnsureApp();
    TCompareDialog dialog(QStringLiteral("DEMO"), kServer, kMine);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Cancel is the default button, so Return lands on it and not on Take server.
    EXPECT_TRUE(dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"))->isDefault());
    EXPECT_FALSE(dialog.findChild<QPushButton *>(QStringLiteral("btnTakeServer"))->isDefault());
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Outcome(), TCompareDialog::Cancelled);
}

TEST(HistoryDialog, ListsVersionsComparesOneAndRestoresIt)
{
    EnsureApp();
    // The history lives in a temporary directory that is removed when the test ends.
    QTemporaryDir root;
    TLocalHistory history(root.path());
    // Versions are kept per server key and routine name.
    const QString server = TLocalHistory::ServerKey("127.0.0.1", 5002);
    ASSERT_TRUE(history.Keep(server, "DEMO", "DEMO ; oldest\n q\n"));
    ASSERT_TRUE(history.Keep(server, "DEMO", "DEMO ; newer\n w 1\n q\n"));

    THistoryDialog dialog(history, server, "DEMO", Lines("DEMO ; now\n q"));
    QTreeWidget *list = dialog.VersionList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // A version stored with a trailing newline is shown without an empty last line.
    EXPECT_EQ(dialog.Compare()->Left(), Lines("DEMO ; newer\n w 1\n q"));  // the newest shown first
    // The first column holds a 19-character time stamp.
    EXPECT_EQ(list->topLevelItem(0)->text(0).size(), 19);  // yyyy-MM-dd hh:mm:ss

    // Selecting an item puts that version on the left, while the right keeps the current text.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(dialog.Compare()->Left(), Lines("DEMO ; oldest\n q"));
    EXPECT_EQ(dialog.Compare()->Result(), Lines("DEMO ; now\n q"));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnRestore")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.RestoredLines(), Lines("DEMO ; oldest\n q"));

    // A routine with no kept versions lists nothing and leaves Restore disabled.
    THistoryDialog empty(history, server, "HELLO", Lines("HELLO\n q"));
    EXPECT_EQ(empty.VersionList()->topLevelItemCount(), 0);
    EXPECT_FALSE(empty.findChild<QPushButton *>(QStringLiteral("btnRestore"))->isEnabled());
}

TEST(NavigationWidgets, EveryControlHasAnAccessibleName)
{
    EnsureApp();
    QTemporaryDir root;
    TLocalHistory history(root.path());
    TCompareDialog compare(QStringLiteral("DEMO"), kServer, kMine);
    THistoryDialog historyDialog(history, QStringLiteral("s_1"), "DEMO", kMine);
    // The static_casts give the initializer list a single element type; findChildren searches all
    // descendants.
    for (QWidget *top : {static_cast<QWidget *>(&compare), static_cast<QWidget *>(&historyDialog)}) {
        for (QWidget *w : top->findChildren<QWidget *>()) {
            // Only buttons, editors and tree views count as controls here, so other widgets are
            // not checked.
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QsciScintilla *>(w)
                                 || qobject_cast<QTreeWidget *>(w);
            if (control) {
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " "
                                                            << w->objectName().toStdString();
            }
        }
    }
}

TEST(NavigationKeys, LeaveTheEditorsOwnKeysAndTheMenuShortcutsAlone)
{
    EnsureApp();
    QsciScintilla editor;
    // Shortcuts of the main menu and the editor popup.
    const QKeySequence taken[] = {
        QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(QStringLiteral("Ctrl+O")),
        QKeySequence(QStringLiteral("Ctrl+S")), QKeySequence(QStringLiteral("Ctrl+P")),
        QKeySequence(QStringLiteral("Ctrl+Z")), QKeySequence(QStringLiteral("Ctrl+Shift+Z")),
        QKeySequence(QStringLiteral("Ctrl+X")), QKeySequence(QStringLiteral("Ctrl+C")),
        QKeySequence(QStringLiteral("Ctrl+V")), QKeySequence(QStringLiteral("Ctrl+A")),
        QKeySequence(QStringLiteral("Ctrl+F")), QKeySequence(QStringLiteral("Ctrl+R")),
        QKeySequence(QStringLiteral("F3")),     QKeySequence(QStringLiteral("F6")),
        QKeySequence(QStringLiteral("Ctrl+F9")), QKeySequence(QStringLiteral("Ctrl+F4")),
        QKeySequence(QStringLiteral("F11")),
    };
    // The editor's table answers in this key form (Ctrl+Z is its undo).
    ASSERT_NE(editor.standardCommands()->boundTo(QKeyCombination(Qt::ControlModifier, Qt::Key_Z).toCombined()),
              nullptr);
    // Each navigation key must be free in QsciScintilla's standard command table, looked up in the
    // combined form that the assertion above proved the table answers to, and it must not equal
    // any taken shortcut.
    for (const QKeyCombination key : {kGoToDefinitionKey, kFindReferencesKey, kNavigateBackKey, kNavigateForwardKey}) {
        const QKeySequence sequence(key);
        EXPECT_EQ(editor.standardCommands()->boundTo(key.toCombined()), nullptr) << sequence.toString().toStdString();
        for (const QKeySequence &t : taken)
            EXPECT_NE(sequence, t) << sequence.toString().toStdString();
    }
}

}  // namespace
