// Compile, search and replace and printing in the routine editor's main
// window, against a private GT.M server, with the scripted message layer.

#include "support/gtmserver.h"

#include "routine-editor/childform.h"
#include "routine-editor/compile.h"
#include "routine-core/compilecommands.h"
#include "routine-core/printwrap.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/searchfiles.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/search.h"
#include "routine-editor/searchdialogs.h"
#include "routine-editor/sourceprinter.h"
#include "session/oskconnect.h"
#include "session/settings.h"
#include "session/ui/scriptedmessages.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QToolBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the process's QApplication and creates one only when none exists. argc and argv are
// static because QApplication needs them to stay valid for its whole life. The existing instance
// is looked up once, on the first call.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "compilesearch_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

void PutFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure, ASSERT_TRUE returns from this helper only, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as "<missing>", so contains checks fail instead of
    // matching an empty text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Items(const QListWidget &list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items.append(list.item(i)->text());
    return items;
}

// Converts a confirm-replace answer to the int a dialog script returns as the dialog's result.
int Answer(TConfirmReplaceDialog::TAnswer a) { return int(a); }

class CompileSearchTest : public GtmServerTest {
protected:
    // Each test gets a private settings directory, a main window connected to the private server,
    // and the scripted layer. The QApplication and the settings directory are set up before the
    // window is built.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
        // Failures mark the test as failed and let it go on, instead of ending the program through
        // the default qFatal.
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        m_form = std::make_unique<TMainForm>(QStringList{QStringLiteral("--no-welcome")});
        server().connect(m_form->Session());
        ASSERT_TRUE(m_form->Session().Active());
    }
    void TearDown() override
    {
        // Leave no question for the window's own closing.
        for (TChildForm *w : Editors(*m_form))
            w->SetModified(false);
        // The window is destroyed while the test's settings directory is still set; only then is
        // the directory cleared.
        m_form.reset();
        SetSettingsDirectory(QString());
    }

    TMainForm &form() { return *m_form; }
    // The server's routine directory number i. Tests join it directly with a file name such as
    // "BADCOMP.m".
    QString Dir(int i = 0) const { return server().routineDirs()[i]; }
    QString NameSpace() { return QString::fromUtf8(form().Session().NameSpace()).toUpper(); }
    // Loads the routine into an editor and makes that editor the current page. The type defaults
    // to INT.
    TChildForm &Open(const QString &name, const QString &type = QStringLiteral("INT"))
    {
        LoadRoutine(form(), name, type, NameSpace());
        TChildForm *w = FindOpenEditor(form(), name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        form().EditorPages().setCurrentWidget(w);
        return *w;
    }
    QStringList CompileLines() { return Items(*form().lbCompile); }
    QStringList SearchLines() { return Items(*form().lbSearch); }

    // Runs Search in Files with the dialog filled by the script.
    void SearchInFiles(const QString &mask, int typeIndex, const QString &text, bool regex = false)
    {
        // The script plays the user: it fills the mask, type, text and regex fields, accepts, and
        // returns the dialog's result, which the layer passes back as ExecDialog's result.
        m_messages.OnDialog([=](QDialog &d) {
            auto &dialog = dynamic_cast<TRoutineSearchDialog &>(d);
            dialog.cbRoutines->setEditText(mask);
            dialog.cbRoutineType->setCurrentIndex(typeIndex);
            dialog.cbSearchText->setEditText(text);
            dialog.cbRegularExpression->setChecked(regex);
            dialog.accept();
            return dialog.result();
        });
        SearchInRoutines(form());
    }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    // Declared after m_messages, so it is destroyed first. The previous layer is therefore back
    // before the scripted layer's destructor reports unused entries.
    TScopedMessageLayer m_layer{m_messages};
    std::unique_ptr<TMainForm> m_form;
};

// ---------------------------------------------------------------------------
// Compile

TEST_F(CompileSearchTest, CompileGoodAndBadRoutinesAndGoToTheErrorLine)
{
    Open("HELLO");
    CompileCurrent(form());
    EXPECT_EQ(CompileLines(), (QStringList{"Compile routine HELLO", "Compilation finished successfully."}));
    // Output page 0 is the compile list.
    EXPECT_EQ(form().OutputPages->currentIndex(), 0);
    EXPECT_TRUE(form().miOutputWindow->isChecked());

    // The compile log keeps the first compile's two lines at rows 0 and 1. From row 2 on come
    // BADCOMP's header, its source line, the caret marker, the position and the GT.M error, hence
    // at least seven rows.
    TChildForm &bad = Open("BADCOMP");
    CompileCurrent(form());
    const QStringList lines = CompileLines();
    // The compiler writes its messages to standard error; they reached the list.
    const QString position = "At column 10, line 2, source module " + Dir(0) + "BADCOMP.m";
    ASSERT_GE(lines.size(), 7) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[2], "Compile routine BADCOMP");
    EXPECT_EQ(lines[3].trimmed(), "s x=(1+2");
    EXPECT_TRUE(lines[4].contains("^-----"));
    EXPECT_EQ(lines[5].trimmed(), position);
    EXPECT_TRUE(lines[6].startsWith("%GTM-E-RPARENMISSING"));
    EXPECT_FALSE(lines.mid(2).contains("Compilation finished successfully."));
    // No output file of the server job is left behind.
    for (qint64 pid : server().connectionJobs())
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/oskre%1.output").arg(pid)));

    // Marker, position and message line all lead to line 2 of BADCOMP.
    Open("HELLO");
    for (int row : {4, 5, 6}) {
        form().EditorPages().setCurrentIndex(0);
        bad.Editor().setCursorPosition(3, 0);
        form().OutputPages->setCurrentIndex(0);
        form().lbCompile->setCurrentRow(row);
        form().miOutputGoToLine->trigger();
        ASSERT_EQ(form().ActiveWindow(), &bad) << row;
        int line = -1, index = -1;
        bad.Editor().getCursorPosition(&line, &index);
        EXPECT_EQ(line, 1) << row;
        EXPECT_EQ(index, 0) << row;
    }
    // A line outside the layout leaves everything as it was.
    form().lbCompile->setCurrentRow(0);
    bad.Editor().setCursorPosition(3, 0);
    form().miOutputGoToLine->trigger();
    int line = -1, index = -1;
    bad.Editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 3);
    // No message was shown during the whole compile-and-jump sequence.
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('\n').toStdString();
}

TEST_F(CompileSearchTest, DateLinesReplaceTheSuccessLine)
{
    // With ShowDateTime set, the header gets a prefix before "Compile routine CALC". The success
    // line is replaced by a line that ends in a space and contains a digit.
    form().Settings().ShowDateTime = true;
    Open("CALC");
    CompileCurrent(form());
    const QStringList lines = CompileLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" Compile routine CALC")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].startsWith("Compile"));
    EXPECT_TRUE(lines[1].endsWith(' '));
    EXPECT_TRUE(lines[1].contains(QRegularExpression("\\d")));
}

TEST_F(CompileSearchTest, CompileCurrentOnAModifiedWindowCompilesOnceDuringTheSave)
{
    form().Settings().CompileOnSave = true;
    TChildForm &w = Open("STRS");
    QStringList text = w.Lines();
    text.append(" ; changed by the compile test");
    w.SetLines(text);
    w.SetModified(true);
    CompileCurrent(form());
    // With CompileOnSave on a modified window, Compile Current saves. The save's own compile logs
    // only the header with the type, "STRS.INT".
    EXPECT_EQ(CompileLines(), (QStringList{"Compile routine STRS.INT"}));
    EXPECT_FALSE(w.Modified());
    // The appended comment reached the file in the first routine directory.
    EXPECT_TRUE(FileBytes(Dir(0) + "STRS.m").contains("; changed by the compile test"));
    EXPECT_TRUE(CompiledOnSave(form()));

    // Unchanged since: Compile Current compiles without saving.
    CompileCurrent(form());
    // mid(1) skips the save's line. This compile uses the plain header and the success line.
    EXPECT_EQ(CompileLines().mid(1), (QStringList{"Compile routine STRS", "Compilation finished successfully."}));
}

TEST_F(CompileSearchTest, IncludeSourcesAreNotCompiled)
{
    form().Settings().CompileOnSave = true;
    TChildForm &w = Open("LOOPS", "INC");
    CompileCurrent(form());
    // An INC routine is compiled neither by Compile Current nor on save, yet the save still clears
    // Modified.
    EXPECT_TRUE(CompileLines().isEmpty());
    w.SetLines(w.Lines() << " ; more");
    w.SetModified(true);
    CompileCurrent(form());
    EXPECT_FALSE(w.Modified());
    EXPECT_TRUE(CompileLines().isEmpty()) << CompileLines().join('\n').toStdString();
}

TEST_F(CompileSearchTest, CompileAll)
{
    Open("HELLO");
    Open("CALC");
    Open("LOOPS", "INC");
    CompileAll(form());
    // The INC window is skipped, and the two INT routines compile in the order they were opened.
    EXPECT_EQ(CompileLines(), (QStringList{"Compile routine HELLO", "Compile routine CALC"}));

    // One unnamed window: nothing is compiled.
    form().lbCompile->setCurrentRow(0);
    form().miOutputClear->trigger();
    FileNew(form());
    m_messages.OnDialog([](QDialog &) { return int(QDialog::Rejected); });  // Save All asks for its name
    // Rejecting the name dialog of the unnamed window leaves the compile list empty.
    CompileAll(form());
    EXPECT_TRUE(CompileLines().isEmpty()) << CompileLines().join('\n').toStdString();
}

TEST_F(CompileSearchTest, AnInvalidNameNeverReachesTheShell)
{
    // A name containing a semicolon must throw invalid_argument.
    EXPECT_THROW(CompileRoutine(form().Session(), "A;rm", Dir(0).toUtf8(), [](const QByteArray &) {}),
                 std::invalid_argument);
    // A namespace as location: the directory is asked from the server.
    QByteArray text;
    CompileRoutine(form().Session(), "HELLO", "USER", [&text](const QByteArray &t) { text += t; });
    // A clean compile passes no text to the callback.
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    // An unknown routine with no location must throw runtime_error.
    EXPECT_THROW(CompileRoutine(form().Session(), "NOSUCHRTN", {}, [](const QByteArray &) {}), std::runtime_error);
}

// ---------------------------------------------------------------------------
// Search in Files

class SearchInFilesTest : public CompileSearchTest {
protected:
    void SetUp() override
    {
        CompileSearchTest::SetUp();
        // Three fixtures: ZSRCHA in the first directory, ZSRCHB and ZSRCHC in the second. ZSRCHC
        // contains no "needle".
        PutFile(Dir(0) + "ZSRCHA.m", "ZSRCHA ; search fixture\n s a=1 ; Needle here\n q\n");
        // A line "F" and a last line without its line break keep their places.
        PutFile(Dir(1) + "ZSRCHB.m", "ZSRCHB ; needle\nF\n w \"needle\"\n q  ; no needle");
        PutFile(Dir(1) + "ZSRCHC.m", "ZSRCHC ; nothing\n q\n");
    }
};

TEST_F(SearchInFilesTest, MaskListsHitsOnTheirLines)
{
    // Type index 0 searches INT, as the header line shows.
    SearchInFiles("ZSRCH*", 0, "needle");
    EXPECT_EQ(SearchLines(), (QStringList{
                                 "Searching for needle in ZSRCH*.INT ",
                                 "File ZSRCHA.INT, line 2:  s a=1 ; Needle here",
                                 "File ZSRCHB.INT, line 1: ZSRCHB ; needle",
                                 "File ZSRCHB.INT, line 3:  w \"needle\"",
                                 "File ZSRCHB.INT, line 4:  q  ; no needle",
                                 "Found 4 occurrence/s in 2 routine/s.",
                             }));
    // Output page 1 is the search list, and its last row ends up selected.
    EXPECT_EQ(form().OutputPages->currentIndex(), 1);
    EXPECT_EQ(form().lbSearch->currentRow(), form().lbSearch->count() - 1);

    // A hit line opens the routine with its type at the line.
    form().lbSearch->setCurrentRow(3);
    form().miOutputGoToLine->trigger();
    TChildForm *w = form().ActiveWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Document().Name(), "ZSRCHB");
    EXPECT_EQ(w->Document().Type(), "INT");
    int line = -1, index = -1;
    w->Editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
}

TEST_F(SearchInFilesTest, OneRoutineAllTypesCaseAndErrors)
{
    SetSettingsDirectory(m_dir.path());
    form().Settings().SearchCaseSensitive = false;
    // With case sensitivity off, type index 4 searches INT, MAC and INC. The same line of ZSRCHA
    // is found in each of the three types.
    SearchInFiles("ZSRCHA", 4, "NEEDLE");
    EXPECT_EQ(SearchLines(), (QStringList{
                                 "Searching for NEEDLE in ZSRCHA.INT .MAC .INC ",
                                 "File ZSRCHA.INT, line 2:  s a=1 ; Needle here",
                                 "File ZSRCHA.MAC, line 2:  s a=1 ; Needle here",
                                 "File ZSRCHA.INC, line 2:  s a=1 ; Needle here",
                                 "Found 3 occurrence/s in 3 routine/s.",
                             }));
    // Clearing the list limits the next checks to the two new searches.
    form().lbSearch->clear();
    SearchInFiles("NOSUCH", 1, "x");
    // "needle(" as a regular expression has an unclosed group, so the search reports an error line
    // instead of hits.
    SearchInFiles("ZSRCH?", 1, "needle(", true);
    const QStringList lines = SearchLines();
    // Five lines: the NOSUCH header, "Not found.", an empty separator, then the second header and
    // its error line.
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "Searching for x in NOSUCH.MAC ");
    EXPECT_EQ(lines[1], "Not found.");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Searching for needle( in ZSRCH?.MAC ");
    EXPECT_TRUE(lines[4].startsWith("Search error: ")) << lines[4].toStdString();
    // The dialog's choices were stored.
    EXPECT_EQ(ReadSetting("SearchRoutinesMask", {}), "ZSRCH?\nNOSUCH\nZSRCHA");
    // The masks are stored newest first. The last search's type index 1 is stored as MAC, and its
    // regex box as checked.
    EXPECT_EQ(ReadSetting("SearchRoutineType", {}), "MAC");
    EXPECT_TRUE(ReadBoolSetting("SearchRegularExpression", false));
}

TEST_F(SearchInFilesTest, BatchedReadingGivesTheEditorsLines)
{
    TOskConnect &session = form().Session();
    // Lists every routine the search sees, expects more than 15 of them, and expects the names
    // below among them.
    const QList<TServerRoutine> routines = ListSearchRoutines(session, "*");
    ASSERT_GT(routines.size(), 15);
    QStringList names;
    for (const TServerRoutine &r : routines)
        names.append(QString::fromUtf8(r.Name));
    for (const char *name : {"%DEMO", "BADCOMP", "ZSRCHB", "ZZLAST", "%RSEL"})
        EXPECT_TRUE(names.contains(name)) << name;
    int seen = 0;
    // The callback receives each routine's lines with its index, in list order. Each batch result
    // must equal reading that routine alone and splitting its text. Returning true asks for the
    // next routine.
    ReadRoutineSources(session, routines, [&](int index, const QList<QByteArray> &lines) {
        EXPECT_EQ(index, seen);
        ++seen;
        const QByteArray direct = ReadRoutineText(session, routines[index].Name, routines[index].Directory);
        EXPECT_EQ(lines, SplitRoutineText(direct)) << routines[index].Name.toStdString();
        return true;
    });
    EXPECT_EQ(seen, routines.size());

    // The reader stops when told to (the Cancel of the progress window).
    int delivered = 0;
    // Returning false on the third call stops the reader, so exactly three routines are delivered.
    ReadRoutineSources(session, routines, [&](int, const QList<QByteArray> &) { return ++delivered < 3; });
    EXPECT_EQ(delivered, 3);
}

// ---------------------------------------------------------------------------
// Search and replace in the editor

TEST_F(CompileSearchTest, ReplaceAsksForEveryOccurrence)
{
    FileNew(form());
    TChildForm &w = *form().ActiveWindow();
    w.SetLines({"a x", "b x", "c x", "d x"});
    TSearchState &s = SearchState(form());
    s.SearchText = "x";
    s.ReplaceText = "y";
    s.FromCaret = false;
    QStringList questions;
    // Three dialog entries answer Yes, No and Yes to all. The first x is replaced, the second is
    // kept, and Yes to all replaces the last two while asking only once for them: three questions,
    // four occurrences.
    for (auto answer : {TConfirmReplaceDialog::crYes, TConfirmReplaceDialog::crNo, TConfirmReplaceDialog::crYesToAll}) {
        m_messages.OnDialog([answer, &questions](QDialog &d) {
            questions.append(dynamic_cast<TConfirmReplaceDialog &>(d).Question());
            return Answer(answer);
        });
    }
    // The call returns 4 although three were replaced, so the count covers every occurrence found.
    EXPECT_EQ(DoSearch(w.Editor(), s, true, false), 4);
    EXPECT_EQ(w.Lines(), (QStringList{"a y", "b x", "c y", "d y"}));
    EXPECT_EQ(questions, QStringList(3, "Replace this occurence of \"x\"?"));

    // Cancel ends the replacing; a replacement equal to the text asks nothing.
    m_messages.OnDialog([](QDialog &) { return Answer(TConfirmReplaceDialog::crCancel); });
    // Only line b's x is left; Cancel at its question keeps it, and the call returns 1.
    EXPECT_EQ(DoSearch(w.Editor(), s, true, false), 1);
    // Every line holds y except b, which kept its x.
    EXPECT_EQ(w.Lines(), (QStringList{"a y", "b y", "c y", "d y"}).replaceInStrings("b y", "b x"));
    s.SearchText = "y";
    s.ReplaceText = "y";
    EXPECT_EQ(DoSearch(w.Editor(), s, true, false), 3);
    // Four dialogs in all: three from the first run, one Cancel, and none for replacing y with y,
    // although three occurrences were found.
    EXPECT_EQ(m_messages.DialogCount(), 4);
}

TEST_F(CompileSearchTest, SearchMessagesAndSelection)
{
    FileNew(form());
    TChildForm &w = *form().ActiveWindow();
    w.SetLines({"one two", "three two", "four"});
    TSearchState &s = SearchState(form());
    s.SearchText = "two";
    s.FromCaret = false;
    EXPECT_EQ(DoSearch(w.Editor(), s, false, false), 1);
    int l1, i1, l2, i2;
    w.Editor().getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1, l2, i2}), QList<int>({0, 4, 0, 7}));
    // Search Again continues from the caret once a dialog search ran.
    s.FromCaret = true;
    SearchAgain(form());
    w.Editor().getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1, l2, i2}), QList<int>({1, 6, 1, 9}));
    SearchAgain(form());
    // A third search finds nothing. The not-found text is the first message of the test and needs
    // no scripted entry, and the selection is cleared.
    EXPECT_EQ(m_messages.Texts().value(0), "Search text \"two\" not found.");
    EXPECT_FALSE(w.Editor().hasSelectedText());

    // Selected text only, with the previous hit still selected: the question.
    s.FromCaret = false;
    EXPECT_EQ(DoSearch(w.Editor(), s, false, false), 1);
    s.SelectedOnly = true;
    // With SelectedOnly set, the layer asks whether to search the whole text. No returns 0 and
    // leaves SelectedOnly set.
    m_messages.Answer(mbNo);
    EXPECT_EQ(DoSearch(w.Editor(), s, false, false), 0);
    EXPECT_EQ(m_messages.Texts().last(), "There is no selection available, search whole text?");
    EXPECT_TRUE(s.SelectedOnly);
    m_messages.Answer(mbYes);
    // Yes turns SelectedOnly off and the search runs over the whole text.
    EXPECT_EQ(DoSearch(w.Editor(), s, false, true), 1);
    EXPECT_FALSE(s.SelectedOnly);
    // Backwards from the end of the text finds the last one.
    w.Editor().getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1}), QList<int>({1, 6}));
}

TEST_F(CompileSearchTest, DialogsKeepTheHistories)
{
    FileNew(form());
    TChildForm &w = *form().ActiveWindow();
    w.SetLines({"alpha beta", "gamma"});
    QStringList history;
    // Twelve stored search texts and two replace texts.
    for (int i = 0; i < 12; ++i)
        history.append(QStringLiteral("old%1").arg(i));
    WriteSetting("SearchTextHistory", history.join('\n'));
    WriteSetting("ReplaceTextHistory", "r1\nr2");
    form().Settings().Read();
    m_messages.OnDialog([](QDialog &d) {
        auto &dialog = dynamic_cast<TTextReplaceDialog &>(d);
        // All twelve search texts are offered, and the replace history keeps its stored order.
        EXPECT_EQ(dialog.cbSearchText->count(), 12);
        EXPECT_EQ(dialog.cbReplaceText->itemText(1), "r2");
        // The spaces around the search text are trimmed, since the history stores "beta". Those of
        // the replace text are kept, so the line becomes "alpha  BETA".
        dialog.cbSearchText->setEditText("  beta ");
        dialog.cbReplaceText->setEditText(" BETA");
        dialog.cbFromCaret->setChecked(false);
        dialog.rbBackward->setChecked(true);
        dialog.accept();
        return dialog.result();
    });
    m_messages.OnDialog([](QDialog &) { return Answer(TConfirmReplaceDialog::crYes); });
    form().miReplace->trigger();
    EXPECT_EQ(w.Lines(), (QStringList{"alpha  BETA", "gamma"}));
    // The new text comes first and the history is cut to ten entries, dropping old9 to old11.
    EXPECT_EQ(ReadSetting("SearchTextHistory", {}), "beta\nold0\nold1\nold2\nold3\nold4\nold5\nold6\nold7\nold8");
    EXPECT_EQ(ReadSetting("ReplaceTextHistory", {}), " BETA\nr1\nr2");
    // The backward choice was stored, and the dialog search switched FromCaret back on.
    EXPECT_TRUE(ReadBoolSetting("SearchBackwards", false));
    EXPECT_TRUE(SearchState(form()).FromCaret) << "after a dialog search the next one starts at the caret";

    // A blank search text is refused.
    m_messages.OnDialog([](QDialog &d) {
        auto &dialog = dynamic_cast<TTextSearchDialog &>(d);
        dialog.cbSearchText->setEditText("   ");
        dialog.accept();
        return dialog.result();
    });
    form().miSearch->trigger();
    // Three spaces count as blank, and the refusal is shown as a warning box.
    EXPECT_EQ(m_messages.Texts().last(), "The search string cannot be blank.");
    EXPECT_EQ(m_messages.Shown().last().Icon, miWarning);
}

TEST_F(CompileSearchTest, ConfirmationStaysClearOfTheOccurrence)
{
    TConfirmReplaceDialog dialog;
    dialog.SetQuestion("Replace this occurence of \"x\"?");
    const QRect screen(0, 0, 1200, 800);
    // One occurrence near the top left, one at the bottom-right edge, and one across the whole top
    // row. Each placement must avoid the occurrence and start on the screen.
    for (const QRect occurrence : {QRect(100, 100, 40, 16), QRect(1150, 770, 40, 16), QRect(0, 0, 1200, 16)}) {
        dialog.PlaceBeside(occurrence, screen);
        // The size used is at least the size hint, so the check covers the dialog's full size even
        // when its frame geometry is smaller.
        const QRect placed(dialog.pos(), dialog.frameGeometry().size().expandedTo(dialog.sizeHint()));
        EXPECT_FALSE(placed.intersects(occurrence)) << occurrence.y();
        EXPECT_TRUE(screen.contains(placed.topLeft())) << occurrence.y();
    }
}

// ---------------------------------------------------------------------------
// Printing

int PdfPages(const QString &path)
{
    // Counts page objects in the PDF bytes. [^s] excludes "/Type /Pages", the page tree node.
    // Latin-1 keeps each byte as one character.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(FileBytes(path)).count(page));
}

TEST_F(CompileSearchTest, PrintsToPdfWithNumbersWrapsAndPages)
{
    const QString pdf = m_dir.filePath("out.pdf");
    TSourcePrinter printer;
    printer.Printer().setOutputFormat(QPrinter::PdfFormat);
    printer.Printer().setOutputFileName(pdf);
    printer.PrintDirect({"HELLO ; three lines", " w \"Hello\",!", " q"}, "HELLO.INT");
    EXPECT_EQ(printer.PageCount(), 1);
    EXPECT_EQ(PdfPages(pdf), 1);
    ASSERT_EQ(printer.Pages().size(), 1);
    // Each line is numbered right-aligned in four places, followed by ": ".
    EXPECT_EQ(printer.Pages()[0], (QStringList{"   1: HELLO ; three lines", "   2:  w \"Hello\",!", "   3:  q"}));

    // A long line continues on the next rows; the caller's lines stay as they were.
    QStringList lines;
    // The long line grows to sixty w commands, too wide for one row. 150 short lines follow to
    // fill more than one page.
    QString longLine = " s x=1";
    for (int i = 0; i < 60; ++i)
        longLine += QStringLiteral(" w \"word%1\"").arg(i);
    lines << "LONG ; wrap" << longLine;
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral(" s v%1=%1").arg(i);
    const QStringList copy = lines;
    printer.PrintDirect(lines, "LONG.INT");
    EXPECT_EQ(lines, copy);
    const QStringList &first = printer.Pages()[0];
    EXPECT_TRUE(first[1].startsWith("   2:  s x=1 w "));
    // Continuation rows start with six spaces, the width of "   2: ", and the wrapped text itself
    // does not start with a space.
    ASSERT_TRUE(first[2].startsWith("      ")) << first[2].toStdString();
    EXPECT_FALSE(first[2].mid(6).startsWith(' '));
    EXPECT_FALSE(first[2].contains(':') && first[2].left(6).trimmed().size());
    QString rejoined;
    int row = 1;
    // Row 1 is the long line's first row. The loop collects it and each following six-space row,
    // and joining them without the prefix must give the long line back.
    for (; row < first.size() && (row == 1 || first[row].startsWith("      ")); ++row)
        rejoined += first[row].mid(6);
    EXPECT_EQ(rejoined, longLine);
    EXPECT_GT(row, 3) << "the long line takes several rows";
    // The loop stops one past the long line's last row, so row - 2 is the number of continuation
    // rows. The printed row count is the line count plus these.
    EXPECT_EQ(printer.PageCount(), PrintPageCount(int(copy.size()) + row - 2, printer.LinesPerPage()));
    EXPECT_GE(printer.PageCount(), 2);
    EXPECT_EQ(PdfPages(pdf), printer.PageCount());
}

TEST_F(CompileSearchTest, PrintCommandUsesThePrintDialog)
{
    const QString pdf = m_dir.filePath("cmd.pdf");
    Open("HELLO");
    // The script sends the dialog's printer to the PDF file and accepts, so the print lands there.
    // The printer's document name is expected to be empty.
    m_messages.OnDialog([pdf](QDialog &d) {
        auto &dialog = dynamic_cast<QPrintDialog &>(d);
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(pdf);
        EXPECT_EQ(dialog.printer()->docName(), QString());
        return int(QDialog::Accepted);
    });
    form().miPrint->trigger();
    EXPECT_EQ(PdfPages(pdf), 1);

    // Cancelled: nothing printed.
    QFile::remove(pdf);
    // A rejected print dialog prints nothing and shows no message.
    m_messages.OnDialog([](QDialog &) { return int(QDialog::Rejected); });
    form().miPrint->trigger();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(m_messages.Texts(), QStringList());
}

TEST_F(CompileSearchTest, ToolbarPrintShowsAPreviewOfTheSamePages)
{
    const QString pdf = m_dir.filePath("preview.pdf");
    Open("HELLO");
    ASSERT_TRUE(form().ToolBar->actions().contains(form().sbPrint));
    // The preview is titled with the routine's name and type. Emitting paintRequested paints onto
    // its printer, which writes the PDF, and the script then rejects the preview.
    m_messages.OnDialog([pdf](QDialog &d) {
        auto &dialog = dynamic_cast<QPrintPreviewDialog &>(d);
        EXPECT_EQ(dialog.windowTitle(), "HELLO.INT");
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(pdf);
        // What the preview paints is what its print button prints.
        emit dialog.paintRequested(dialog.printer());
        return int(QDialog::Rejected);
    });
    form().sbPrint->trigger();
    // Exactly one dialog ran: the preview.
    EXPECT_EQ(m_messages.DialogCount(), 1);
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_EQ(m_messages.Texts(), QStringList());
}

}  // namespace
