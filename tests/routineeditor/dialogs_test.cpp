// The routine editor's own dialogs: welcome, options, window list, about,
// the history boxes and the search dialogs.

#include "reapp.h"

#include "debugger/ui/debugactions.h"
#include "highlighter/colourscheme.h"
#include "routine-editor/aboutform.h"
#include "session/ui/accessiblenames.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/searchdialogs.h"
#include "routine-editor/selectdirectoryform.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/welcomeform.h"
#include "routine-editor/windowsform.h"
#include "session/oskconnect.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

using WelcomeTest = EditorFixture;

// The list gets one extra entry in front for the Open dialog, so three recent names make four
// rows; the part after the last dot is dropped, so "ABC.MAC" shows as "ABC" and "X.Y.INT" as
// "X.Y", while "%DEMO" has no dot and stays as given.
TEST_F(WelcomeTest, ListsMoreRoutinesThenRecentNamesWithoutType)
{
    TWelcomeForm form;
    form.SetRecentRoutines({"ABC.MAC", "%DEMO", "X.Y.INT"});
    ASSERT_EQ(form.lbRoutines->count(), 4);
    EXPECT_EQ(form.lbRoutines->item(0)->text(), "More routines...");
    EXPECT_EQ(form.lbRoutines->item(1)->text(), "ABC");
    EXPECT_EQ(form.lbRoutines->item(2)->text(), "%DEMO");
    EXPECT_EQ(form.lbRoutines->item(3)->text(), "X.Y");
}

// The cases run in order on one form, each starting from the radio button and list selection the
// previous case left behind.
TEST_F(WelcomeTest, ChoiceRules)
{
    TWelcomeForm form;
    form.SetRecentRoutines({"ABC.MAC", "DEF"});

    // New clears the selection and wins.
    form.rbNew->click();
    EXPECT_TRUE(form.lbRoutines->selectedItems().isEmpty());
    // The second argument of WelcomeChoice stands for the dialog's outcome: true here for OK, and
    // false below for Cancel, which gives wcNothing even with a routine chosen.
    EXPECT_EQ(WelcomeChoice(form, true).Kind, TWelcomeChoice::wcNewRoutine);

    // Open with nothing selected selects the first item: the Open dialog.
    form.rbOpen->click();
    ASSERT_EQ(form.lbRoutines->selectedItems().size(), 1);
    EXPECT_EQ(form.lbRoutines->currentRow(), 0);
    // Row 0 is the "More routines..." entry, so Open with that row selected asks for the Open
    // dialog rather than for a routine.
    EXPECT_EQ(WelcomeChoice(form, true).Kind, TWelcomeChoice::wcOpenDialog);

    // A press in the list chooses "open"; another item opens that routine.
    form.rbNew->click();
    // Row 2 is the second recent name, "DEF", because row 0 is the Open-dialog entry; the click
    // below goes to the centre of this rectangle in viewport coordinates.
    const QRect r = form.lbRoutines->visualItemRect(form.lbRoutines->item(2));
    // The form is shown so that the mouse clicks reach a visible viewport.
    form.show();
    QTest::mouseClick(form.lbRoutines->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_TRUE(form.rbOpen->isChecked());
    const TWelcomeChoice c = WelcomeChoice(form, true);
    EXPECT_EQ(c.Kind, TWelcomeChoice::wcOpenRoutine);
    EXPECT_EQ(c.Routine, "DEF");

    // Cancel opens nothing.
    EXPECT_EQ(WelcomeChoice(form, false).Kind, TWelcomeChoice::wcNothing);

    // A double click closes the dialog with OK.
    QTest::mouseDClick(form.lbRoutines->viewport(), Qt::LeftButton, {}, r.center());
    // result() is read without exec(), because the double click accepts the dialog by itself.
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------------------

using OptionsTest = EditorFixture;

// Fill copies the settings and the scheme into the controls, and Take writes the controls back;
// values left alone in between, such as gutter, smart tab, compile and font, must come back
// unchanged.
TEST_F(OptionsTest, FillAndTakeCarryEveryOption)
{
    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    TEditorSettings in;
    in.TabSize = 4;
    in.GutterWidth = 22;
    in.GutterNumbering = true;
    in.SmartTab = true;
    in.CompileOnSave = true;
    in.DontShowWelcome = true;
    in.FontName = QStringLiteral("Monospace");
    in.FontSize = 12;
    in.FontStyle = fstItalic | fstUnderline;

    TOptionsForm form;
    form.Fill(in, scheme);
    EXPECT_EQ(form.windowTitle(), "Options");
    // Eleven syntax elements are listed, starting with Comment, and the first is made current so
    // that the style boxes have an element to show.
    EXPECT_EQ(form.lbElements->count(), 11);
    EXPECT_EQ(form.lbElements->item(0)->text(), "Comment");
    EXPECT_EQ(form.lbElements->item(3)->text(), "Reserved word");
    EXPECT_EQ(form.lbElements->currentRow(), 0);
    // The box shows the inverse of DontShowWelcome: true in the settings leaves it unchecked, and
    // checking it gives DontShowWelcome false after Take.
    EXPECT_FALSE(form.cbShowWelcome->isChecked());
    // The font panel text ends with the point size, so 12 pt shows as "... 12".
    EXPECT_TRUE(form.pnlFont->text().endsWith(QStringLiteral(" 12")));

    form.edtTabSize->setValue(6);
    form.cbReplaceTab->setChecked(false);
    form.cbShowWelcome->setChecked(true);
    // out starts as a copy of in, so only the values the form writes can differ from the input.
    TEditorSettings out = in;
    form.Take(out, scheme);
    EXPECT_EQ(out.TabSize, 6);
    EXPECT_FALSE(out.ReplaceTab);
    EXPECT_TRUE(out.SmartTab);
    EXPECT_EQ(out.GutterWidth, 22);
    EXPECT_TRUE(out.GutterNumbering);
    EXPECT_TRUE(out.CompileOnSave);
    EXPECT_FALSE(out.DontShowWelcome);
    EXPECT_EQ(out.FontSize, 12);
    EXPECT_EQ(out.FontStyle, fstItalic | fstUnderline);
}

// Escape pressed in the sample editor must reach the dialog and reject it rather than stay in the
// editor; the window has to be active before the key can arrive.
TEST_F(OptionsTest, EscapeInTheSampleCancelsTheDialog)
{
    TOptionsForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.edtSample->setFocus();
    QTest::keyClick(form.edtSample, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// Default settings give a gutter width of 16; after the spin box's line edit is cleared, the
// stored value must be 0 and not the box's last valid value.
TEST_F(OptionsTest, EmptyGutterWidthStoresZero)
{
    TColourScheme scheme;
    TOptionsForm form;
    form.Fill(TEditorSettings{}, scheme);
    ASSERT_EQ(form.edtGutterWidth->value(), 16);
    // The spin box's own line edit is cleared directly, the way typing would leave it, without
    // going through setValue.
    form.edtGutterWidth->findChild<QLineEdit *>()->clear();
    EXPECT_EQ(form.GutterWidthValue(), 0);
    // Pressing OK takes the focus from the field first: the box interprets its
    // text then, and an emptied field must not come back as the old value.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(form.edtGutterWidth, &focusOut);
    EXPECT_EQ(form.GutterWidthValue(), 0);
    TEditorSettings out;
    form.Take(out, scheme);
    EXPECT_EQ(out.GutterWidth, 0);
    // Return in the field interprets the text the same way.
    form.edtGutterWidth->setValue(30);
    form.edtGutterWidth->findChild<QLineEdit *>()->clear();
    form.edtGutterWidth->interpretText();
    form.Take(out, scheme);
    EXPECT_EQ(out.GutterWidth, 0);
}

TEST_F(OptionsTest, HistoryLimitIsShownAndTaken)
{
    TColourScheme scheme;
    TOptionsForm form;
    TEditorSettings in;
    in.HistoryVersions = 12;
    form.Fill(in, scheme);
    EXPECT_EQ(form.edtHistoryVersions->value(), 12);
    // A non-empty accessible name lets assistive tools announce the box, which the last test
    // checks for every control.
    EXPECT_FALSE(form.edtHistoryVersions->accessibleName().isEmpty());
    form.edtHistoryVersions->setValue(5);
    TEditorSettings out;
    form.Take(out, scheme);
    EXPECT_EQ(out.HistoryVersions, 5);
}

// The form works on its own copy of the scheme: the style boxes and the default-foreground box
// change Scheme() at once, while the scheme passed to Fill keeps its values until Take copies the
// dialog's scheme back.
TEST_F(OptionsTest, StyleBoxesAndColoursChangeTheDialogSchemeUntilTaken)
{
    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    TOptionsForm form;
    form.Fill(TEditorSettings{}, scheme);
    // Row 9 is the Label element, which the default scheme gives its own foreground (checked
    // below), so the default-foreground box starts unchecked.
    form.lbElements->setCurrentRow(9);  // Label
    EXPECT_FALSE(form.cbDefaultForeground->isChecked());
    form.cbBold->click();
    form.cbUnderline->click();
    // Bold and Underline combine as flags; a second click on Bold clears only that flag and leaves
    // fsUnderline.
    EXPECT_EQ(form.Scheme().LabelAttri.Style(), fsBold | fsUnderline);
    form.cbBold->click();
    EXPECT_EQ(form.Scheme().LabelAttri.Style(), fsUnderline);
    form.cbDefaultForeground->click();
    // Ticking the default-foreground box stores kSynColorNone in place of the colour.
    EXPECT_EQ(form.Scheme().LabelAttri.Foreground(), kSynColorNone);
    // The main scheme is untouched until OK takes the dialog's.
    EXPECT_EQ(scheme.LabelAttri.Style(), 0);
    EXPECT_EQ(scheme.LabelAttri.Foreground(), SynRGB(0x80, 0, 0x80));
    TEditorSettings out;
    form.Take(out, scheme);
    EXPECT_EQ(scheme.LabelAttri.Style(), fsUnderline);
    EXPECT_EQ(scheme.LabelAttri.Foreground(), kSynColorNone);
}

// The font dialog runs through the message layer: the scripted handler checks that it is a
// QFontDialog titled "Select Font", sets 17 pt and accepts, and the form then carries that size
// into its panel and into the settings.
TEST_F(OptionsTest, ChangeFontGoesThroughTheMessageLayer)
{
    TColourScheme scheme;
    TOptionsForm form;
    form.Fill(TEditorSettings{}, scheme);
    m_messages.OnDialog([](QDialog &dialog) {
        auto *fonts = qobject_cast<QFontDialog *>(&dialog);
        EXPECT_NE(fonts, nullptr);
        EXPECT_EQ(dialog.windowTitle(), "Select Font");
        QFont f(QStringLiteral("Monospace"), 17);
        if (fonts)
            fonts->setCurrentFont(f);
        return int(QDialog::Accepted);
    });
    form.btnChangeFont->click();
    EXPECT_EQ(form.EditorFont().pointSize(), 17);
    EXPECT_TRUE(form.pnlFont->text().endsWith(QStringLiteral(" 17")));
    TEditorSettings out;
    form.Take(out, scheme);
    EXPECT_EQ(out.FontSize, 17);
}

// ---------------------------------------------------------------------------

TEST(SmallDialogs, WindowListAndAbout)
{
    EnsureApp();
    TWindowsForm list;
    // The second and third entries end in " *"; index 1 selects the second window.
    list.SetWindows({"ABC", "DEF *", " *"}, 1);
    EXPECT_EQ(list.SelectedIndex(), 1);
    // btnCloseClick is called directly; it records waClose as the action and accepts the dialog.
    list.btnCloseClick();
    EXPECT_EQ(list.Action(), TWindowsForm::waClose);
    EXPECT_EQ(list.result(), QDialog::Accepted);

    TRoutineAboutForm about;
    EXPECT_EQ(about.windowTitle(), "About Oskel Routine Editor");
    EXPECT_EQ(about.lblVersion->text(), "Version 1.27");
    // The product label holds three lines, which means two line breaks.
    EXPECT_EQ(about.lblProduct->text().count(QLatin1Char('\n')), 2);
}

// The history keeps at most 32 names, newest first: adding R1 to R40 leaves R40 down to R9 (40 -
// 32 + 1 = 9); adding a name already present moves it to the top instead of adding it twice, so
// the size stays 32 and R9 stays last.
TEST(RoutineNameHistory, KeepsTheNewest32AndMovesARepeatToTheTop)
{
    QStringList history;
    for (int i = 1; i <= 40; ++i)
        TRoutinesForm::AddToHistory(history, QStringLiteral("R%1").arg(i));
    ASSERT_EQ(history.size(), 32);
    EXPECT_EQ(history.first(), "R40");
    EXPECT_EQ(history.last(), "R9");
    TRoutinesForm::AddToHistory(history, QStringLiteral("R20"));
    EXPECT_EQ(history.size(), 32);
    EXPECT_EQ(history.first(), "R20");
    EXPECT_EQ(history.count(QStringLiteral("R20")), 1);
    EXPECT_EQ(history.last(), "R9");
}

// A history box offers what it holds as the user types and never fills it
// in: "DEMO" typed stays "DEMO" although "DEMO,CALC" is in the history.
TEST(HistoryBoxes, OfferNeverFillIn)
{
    EnsureApp();
    TScriptedMessages messages;
    TScopedMessageLayer layer(messages);
    // Any failure reported through the message layer fails the test.
    messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
    // Completion works on a box the user sees and types into.
    const auto type = [](QComboBox &box, const QString &text) {
        QWidget *window = box.window();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        box.setFocus();
        QTest::keyClicks(box.lineEdit(), text);
        return box.lineEdit()->text();
    };

    // The shared history returned by History() is filled before the form is built, so the form's
    // box can offer "DEMO,CALC".
    TRoutinesForm::AddToHistory(TRoutinesForm::History(), QStringLiteral("DEMO,CALC"));
    TOskConnect session;  // not connected: the list of names stays empty
    TOpenRoutineForm open(session);
    EXPECT_EQ(type(*open.cbName, QStringLiteral("DEMO")), QStringLiteral("DEMO"));
    EXPECT_EQ(open.RoutineNameText(), QStringLiteral("DEMO"));
    open.hide();

    TTextSearchDialog search;
    search.SetSearchHistory({QStringLiteral("TOTAL^DEMO")});
    // The edit text is cleared so that the typed text starts from empty instead of from the
    // history entry.
    search.cbSearchText->setEditText(QString());
    EXPECT_EQ(type(*search.cbSearchText, QStringLiteral("TOT")), QStringLiteral("TOT"));
    search.hide();

    // The Debug dialog's entry box.
    QString text;
    messages.OnDialog([&](QDialog &d) {
        auto *box = d.findChild<QComboBox *>(QStringLiteral("cbText"));
        EXPECT_NE(box, nullptr);
        if (!box)
            return int(QDialog::Rejected);
        box->setEditText(QString());
        // The history offers "D ^RDT2", which begins with the typed "D ^RDT" and would have been
        // completed if the box filled in.
        EXPECT_EQ(type(*box, QStringLiteral("D ^RDT")), QStringLiteral("D ^RDT"));
        d.accept();
        return d.result();
    });
    // AskDebugText runs its dialog through the message layer; the handler above types into the box
    // named "cbText" and accepts, so the call returns true and leaves the typed text in text.
    ASSERT_TRUE(AskDebugText(QStringLiteral("Debug"), QStringLiteral("Command:"), {QStringLiteral("D ^RDT2")}, text,
                             nullptr));
    EXPECT_EQ(text, QStringLiteral("D ^RDT"));
}

// The search dialogs open with the last text selected: typing replaces it.
TEST(SearchDialogs, OpenWithTheLastTextSelected)
{
    EnsureApp();
    TTextSearchDialog search;
    search.SetSearchHistory({QStringLiteral("old text")});
    search.show();
    search.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&search));
    // After activation the focus lies on the search text, with the old text selected, so typing
    // "new" replaces it instead of adding to it.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QStringLiteral("new"));
    EXPECT_EQ(search.SearchText(), QStringLiteral("new"));

    // Search in Files: an empty routine mask is every routine.
    TRoutineSearchDialog files;
    // An empty routine mask becomes "*" on accept, both as the mask and as the newest entry of the
    // routine history.
    files.cbRoutines->setEditText(QString());
    files.cbSearchText->setEditText(QStringLiteral("x"));
    files.accept();
    EXPECT_EQ(files.RoutineMask(), QStringLiteral("*"));
    EXPECT_EQ(files.RoutineHistory().value(0), QStringLiteral("*"));
}

// Each dialog of the editor is built, and UnnamedControls must find no control without an
// accessible name; the class name in the failure message tells which dialog had one.
TEST(AssistiveTools, EveryDialogControlHasAName)
{
    EnsureApp();
    TOskConnect session;
    TOpenRoutineForm open(session);
    TSaveRoutineForm save(session);
    TOptionsForm options;
    TWelcomeForm welcome;
    TWindowsForm windows;
    TRoutineAboutForm about;
    // TSelectDirectoryForm is built with a routine name and a list of directories.
    TSelectDirectoryForm directory(QStringLiteral("ABC"), {QStringLiteral("/r1/")});
    TTextSearchDialog search;
    TTextReplaceDialog replace;
    TRoutineSearchDialog searchInFiles;
    TConfirmReplaceDialog confirm;
    for (QDialog *d : std::initializer_list<QDialog *>{&open, &save, &options, &welcome, &windows, &about, &directory,
                                                      &search, &replace, &searchInFiles, &confirm}) {
        EXPECT_EQ(UnnamedControls(*d), QStringList()) << d->metaObject()->className();
    }
    // The Open form's name box carries its label text as its accessible name.
    EXPECT_EQ(AccessibleNameOf(*open.cbName), "Routine Name or Mask");
}

}  // namespace
