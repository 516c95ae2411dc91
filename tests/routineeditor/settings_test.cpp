// The editor's settings, colour scheme, recently-used list and the plain
// rules of the main window (page titles, hints, terminal log, mask history).

#include "reapp.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/synhighlightergtm.h"
#include "routine-editor/aboutform.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/mainform.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/routinelistloader.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QSignalSpy>
#include <QFile>

namespace {

using SettingsTest = EditorFixture;

TEST_F(SettingsTest, FreshProfileGivesTheDefaults)
{
    TEditorSettings s;
    s.Read();
    EXPECT_EQ(s.TabSize, 2);
    EXPECT_EQ(s.FontName, "Monospace");
    EXPECT_EQ(s.FontSize, 10);
    EXPECT_EQ(s.FontStyle, 0);
    EXPECT_EQ(s.FontCharSet, 1);
    EXPECT_TRUE(s.GutterVisible);
    EXPECT_EQ(s.GutterWidth, 16);
    EXPECT_FALSE(s.GutterNumbering);
    EXPECT_TRUE(s.AutoIndent);
    EXPECT_TRUE(s.ReplaceTab);
    EXPECT_FALSE(s.SmartTab);
    EXPECT_TRUE(s.ShowHints);
    EXPECT_FALSE(s.DontShowWelcome);
    EXPECT_FALSE(s.ShowSpecialChars);
    EXPECT_FALSE(s.CompileOnSave);
    EXPECT_FALSE(s.ShowDateTime);
    EXPECT_TRUE(s.ShowRoutineList);
    EXPECT_EQ(s.RouMaskHistory, "*");
    EXPECT_EQ(s.SearchRoutineType, "MAC");
    EXPECT_FALSE(s.SearchBackwards);
    EXPECT_TRUE(s.SearchTextHistory.isEmpty());
    // Reading creates nothing.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("Oskel Group/GTM.ini"))));
}

TEST_F(SettingsTest, OptionsRoundTripUnderTheSharedKeyNames)
{
    TEditorSettings s;
    s.AutoIndent = false;
    s.SmartTab = true;
    s.ReplaceTab = false;
    s.TabSize = 8;
    s.FontName = QStringLiteral("DejaVu Sans Mono");
    s.FontSize = 13;
    s.FontStyle = fstBold | fstItalic;
    s.FontCharSet = 204;
    s.GutterVisible = false;
    s.GutterWidth = 30;
    s.GutterNumbering = true;
    s.ShowDateTime = true;
    s.CompileOnSave = true;
    s.DontShowWelcome = true;
    s.HistoryVersions = 7;
    s.WriteOptions();

    TEditorSettings r;
    r.Read();
    EXPECT_FALSE(r.AutoIndent);
    EXPECT_TRUE(r.SmartTab);
    EXPECT_FALSE(r.ReplaceTab);
    EXPECT_EQ(r.TabSize, 8);
    EXPECT_EQ(r.FontName, "DejaVu Sans Mono");
    EXPECT_EQ(r.FontSize, 13);
    EXPECT_EQ(r.FontStyle, 3);
    EXPECT_EQ(r.FontCharSet, 204);
    EXPECT_FALSE(r.GutterVisible);
    EXPECT_EQ(r.GutterWidth, 30);
    EXPECT_TRUE(r.GutterNumbering);
    EXPECT_TRUE(r.ShowDateTime);
    EXPECT_TRUE(r.CompileOnSave);
    EXPECT_TRUE(r.DontShowWelcome);
    EXPECT_EQ(r.HistoryVersions, 7);

    // A stored history limit below one keeps one version.
    RawIni()->setValue(QStringLiteral("GlobalViewer/HistoryVersions"), 0);
    TEditorSettings low;
    low.Read();
    EXPECT_EQ(low.HistoryVersions, 1);

    // The names other programs read: the global editor shares the font values.
    auto ini = RawIni();
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/FontName")).toString(), "DejaVu Sans Mono");
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/FontSize")).toInt(), 13);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/DontShowWelcome")).toInt(), 1);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/GutterVisible")).toInt(), 0);
}

TEST_F(SettingsTest, SearchOptionsRoundTrip)
{
    TEditorSettings s;
    s.SearchCaseSensitive = true;
    s.SearchRoutineType = QStringLiteral("INT");
    s.SearchTextHistory = QStringLiteral("abc\ndef");
    s.WriteSearchOptions();
    TEditorSettings r;
    r.Read();
    EXPECT_TRUE(r.SearchCaseSensitive);
    EXPECT_EQ(r.SearchRoutineType, "INT");
    EXPECT_EQ(r.SearchTextHistory, "abc\ndef");
}

TEST_F(SettingsTest, ColourSchemeRoundTripsAndMissingValuesKeepTheCurrentOnes)
{
    TSynGTM scheme;
    ApplyDefaultColours(scheme);
    const TSynColor stringColour = scheme.StringAttri.Foreground();
    scheme.CommentAttri.SetForeground(SynRGB(0x12, 0x34, 0x56));
    scheme.CommentAttri.SetStyle(fsItalic | fsUnderline);
    scheme.KeyAttri.SetBackground(SynRGB(0xFF, 0xFF, 0xE0));
    StoreColourScheme(scheme);

    auto ini = RawIni();
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Comment-Foreground")).toInt(), 0x123456);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Comment-Style")).toInt(), 6);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Reserved word-Background")).toInt(), 0xFFFFE0);

    TSynGTM loaded;
    ApplyDefaultColours(loaded);
    LoadColourScheme(loaded);
    EXPECT_EQ(loaded.CommentAttri.Foreground(), SynRGB(0x12, 0x34, 0x56));
    EXPECT_EQ(loaded.CommentAttri.Style(), fsItalic | fsUnderline);
    EXPECT_EQ(loaded.KeyAttri.Background(), SynRGB(0xFF, 0xFF, 0xE0));
    EXPECT_EQ(loaded.StringAttri.Foreground(), stringColour);

    // A fresh store leaves the defaults alone.
    SetSettingsDirectory(QDir(m_dir.path()).filePath(QStringLiteral("empty")));
    TSynGTM fresh;
    ApplyDefaultColours(fresh);
    LoadColourScheme(fresh);
    EXPECT_EQ(fresh.CommentAttri.Foreground(), SynRGB(0x80, 0x80, 0x80));
    EXPECT_EQ(fresh.LabelAttri.Foreground(), SynRGB(0x80, 0x00, 0x80));
}

TEST_F(SettingsTest, ApplyEditorSettingsSetsTheEditor)
{
    QsciScintilla editor;
    TGTMLexer lexer;
    editor.setLexer(&lexer);
    TEditorSettings s;  // defaults
    ApplyEditorSettings(editor, s, false);
    EXPECT_EQ(editor.tabWidth(), 2);
    EXPECT_TRUE(editor.autoIndent());
    EXPECT_FALSE(editor.indentationsUseTabs());
    EXPECT_EQ(editor.marginWidth(emMarks), 16);
    EXPECT_EQ(editor.marginWidth(emLineNumbers), 0);
    EXPECT_EQ(editor.whitespaceVisibility(), QsciScintilla::WsInvisible);
    EXPECT_EQ(lexer.EditorFont().family(), QFont(QStringLiteral("Monospace")).family());
    EXPECT_EQ(lexer.EditorFont().pointSize(), 10);

    s.GutterNumbering = true;
    s.ReplaceTab = false;
    s.TabSize = 0;
    s.FontSize = 14;
    ApplyEditorSettings(editor, s, true);
    EXPECT_TRUE(editor.marginLineNumbers(emLineNumbers));
    EXPECT_GT(editor.marginWidth(emLineNumbers), 0);
    EXPECT_TRUE(editor.indentationsUseTabs());
    EXPECT_EQ(editor.tabWidth(), 1);  // a width of 0 is shown one column wide
    EXPECT_EQ(editor.whitespaceVisibility(), QsciScintilla::WsVisible);
    EXPECT_EQ(lexer.EditorFont().pointSize(), 14);

    s.GutterVisible = false;
    ApplyEditorSettings(editor, s, false);
    EXPECT_EQ(editor.marginWidth(emMarks), 0);
    EXPECT_EQ(editor.marginWidth(emLineNumbers), 0);
}

// ---------------------------------------------------------------------------

using MRUTest = EditorFixture;

TEST_F(MRUTest, TwelveClosedRoutinesLeaveTheTenMostRecent)
{
    TMRUList mru;
    for (int i = 1; i <= 12; ++i)
        mru.Add(QStringLiteral("R%1").arg(i));
    ASSERT_EQ(mru.Count(), 10);
    EXPECT_EQ(mru.Items().first(), "R12");
    EXPECT_EQ(mru.Items().last(), "R3");
}

TEST_F(MRUTest, ExistingNameMovesToTopAndNamesAreCaseSensitive)
{
    TMRUList mru;
    int changes = 0;
    mru.OnChange = [&] { ++changes; };
    mru.Add(QStringLiteral("ABC"));
    mru.Add(QStringLiteral("XYZ"));
    mru.Add(QStringLiteral("ABC"));
    mru.Add(QStringLiteral("abc"));
    mru.Add(QString());  // ignored
    EXPECT_EQ(mru.Items(), (QStringList{"abc", "ABC", "XYZ"}));
    mru.Remove(QStringLiteral("ABC"));
    mru.Remove(QStringLiteral("NONE"));
    EXPECT_EQ(mru.Items(), (QStringList{"abc", "XYZ"}));
    EXPECT_EQ(changes, 5);
}

TEST_F(MRUTest, SaveErasesTheSectionAndLoadReadsItBack)
{
    {
        auto ini = RawIni();
        ini->setValue(QStringLiteral("RouEditor/MRU/Item_7"), QStringLiteral("STALE"));
        ini->sync();
    }
    TMRUList mru;
    mru.Add(QStringLiteral("FIRST.INT"));
    mru.Add(QStringLiteral("%DEMO"));
    mru.Save();

    auto ini = RawIni();
    EXPECT_EQ(ini->value(QStringLiteral("RouEditor/MRU/Item_0")).toString(), "%DEMO");
    EXPECT_EQ(ini->value(QStringLiteral("RouEditor/MRU/Item_1")).toString(), "FIRST.INT");
    EXPECT_FALSE(ini->contains(QStringLiteral("RouEditor/MRU/Item_7")));

    TMRUList loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Items(), (QStringList{"%DEMO", "FIRST.INT"}));
}

// ---------------------------------------------------------------------------

TEST(MainWindowRules, PageTitles)
{
    struct Case {
        const char *name, *type, *location, *nameSpace;
        bool modified;
        const char *title;
    } cases[] = {
        {"ABC", "INT", "/env/r1/", "USER", false, "ABC"},
        {"ABC", "INT", "/env/r1/", "USER", true, "ABC *"},       // stored in a source directory
        {"ABC", "INT", "USER", "USER", true, "ABC.INT *"},       // named in the editor
        {"ABC", "MAC", "user", "USER", true, "ABC.MAC *"},       // namespace compared ignoring case
        {"ABC", "INT", "", "USER", true, "ABC.INT *"},           // location unknown
        {"", "", "", "USER", true, " *"},                        // new and unnamed
        {"", "INT", "/env/r1/", "USER", true, " *"},
        {"", "", "", "USER", false, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PageTitle(QString::fromLatin1(c.name), QString::fromLatin1(c.type), QString::fromLatin1(c.location),
                            QString::fromLatin1(c.nameSpace), c.modified),
                  QString::fromLatin1(c.title))
            << c.name << " " << c.location << " " << c.modified;
    }
}

TEST(RoutineDocumentSignals, EachChangeIsReportedOnceAndTheTitleFollows)
{
    TRoutineDocument doc;
    QSignalSpy modified(&doc, &TRoutineDocument::modifiedChanged);
    QSignalSpy renamed(&doc, &TRoutineDocument::renamed);
    QSignalSpy saved(&doc, &TRoutineDocument::saved);
    QSignalSpy reloaded(&doc, &TRoutineDocument::reloaded);
    QStringList titles;
    const auto title = [&] { titles << doc.Title(QStringLiteral("USER")); };
    QObject::connect(&doc, &TRoutineDocument::modifiedChanged, title);
    QObject::connect(&doc, &TRoutineDocument::renamed, title);

    doc.Rename(QStringLiteral("ABC"), QStringLiteral("INT"), QStringLiteral("USER"));
    doc.Rename(QStringLiteral("ABC"), QStringLiteral("INT"), QStringLiteral("USER"));  // no change
    doc.SetModified(true);
    doc.SetModified(true);  // no change
    doc.SetLocation(QStringLiteral("/env/r1/"));
    doc.MarkSaved(QStringLiteral("67000,10"));
    doc.SetName(QStringLiteral("ABC"));  // no change
    doc.MarkReloaded(QStringLiteral("67000,20"));

    EXPECT_EQ(titles, (QStringList{"ABC", "ABC.INT *", "ABC *", "ABC"}));
    EXPECT_EQ(renamed.count(), 2);
    ASSERT_EQ(modified.count(), 2);
    EXPECT_TRUE(modified.at(0).at(0).toBool());
    EXPECT_FALSE(modified.at(1).at(0).toBool());
    EXPECT_EQ(saved.count(), 1);
    // A reload of an unmodified text reports the reload, not a modified change.
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(doc.ModStamp(), "67000,20");
    EXPECT_FALSE(doc.IsModified());
}

TEST(MainWindowRules, TwoPartHints)
{
    EXPECT_EQ(ShortHint(QStringLiteral("Save Routine| Save current routine to database")), "Save Routine");
    EXPECT_EQ(LongHint(QStringLiteral("Save Routine| Save current routine to database")), "Save current routine to database");
    EXPECT_EQ(ShortHint(QStringLiteral("Show Offline Help.")), "Show Offline Help.");
    EXPECT_EQ(LongHint(QStringLiteral("Show Offline Help.")), "Show Offline Help.");
}

TEST(MainWindowRules, TerminalLogDropsTheOldest101LinesAbove500)
{
    TTerminalLog log;
    QString text;
    for (int i = 1; i <= 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    EXPECT_FALSE(log.Append(text));
    EXPECT_EQ(log.Lines.size(), 500);
    EXPECT_TRUE(log.Append(QStringLiteral("line 501\n")));
    ASSERT_EQ(log.Lines.size(), 400);
    EXPECT_EQ(log.Lines.first(), "line 102");
    EXPECT_EQ(log.Lines.last(), "line 501");
    // Output keeps flowing into the shortened buffer; a line may come in pieces.
    log.Append(QStringLiteral("par"));
    log.Append(QStringLiteral("tial\r\nnext"));
    EXPECT_EQ(log.Lines.size(), 402);
    EXPECT_EQ(log.Lines[400], "partial");
    EXPECT_EQ(log.Lines[401], "next");
}

TEST(MainWindowRules, MaskHistory)
{
    QStringList history{"A*", "B*", "C*"};
    EXPECT_EQ(UpdateMaskHistory(history, QStringLiteral("  B*  ")), "B*");
    EXPECT_EQ(history, (QStringList{"B*", "A*", "C*"}));  // moved, not grown

    QStringList full;
    for (int i = 0; i < 11; ++i)
        full << QStringLiteral("M%1*").arg(i);
    UpdateMaskHistory(full, QStringLiteral("NEW*"));
    ASSERT_EQ(full.size(), 11);
    EXPECT_EQ(full.first(), "NEW*");
    EXPECT_EQ(full.last(), "M9*");  // the 11th entry went before the insertion
    EXPECT_FALSE(full.contains(QStringLiteral("M10*")));

    QStringList one;
    UpdateMaskHistory(one, QStringLiteral("*"));
    UpdateMaskHistory(one, QStringLiteral("*"));
    EXPECT_EQ(one, QStringList{"*"});
}

TEST(MainWindowRules, CommaTextRoundTrip)
{
    const QStringList items{"A*", "B C", "D,E", "q\"uote", "%Z"};
    EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
    EXPECT_EQ(SplitCommaText(QStringLiteral("A* B*,\"C D\"")), (QStringList{"A*", "B*", "C D"}));
}

TEST(HelpDocument, ResolvesBesideTheProgramFolderOrUnderShare)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    root.mkpath(QStringLiteral("P/bin"));
    const QString bin = root.filePath(QStringLiteral("P/bin"));
    // Neither exists: the path beside the program folder.
    EXPECT_EQ(HelpDocumentPath(bin), root.filePath(QStringLiteral("P/doc/osktools.pdf")));
    // Installed under a prefix.
    root.mkpath(QStringLiteral("P/share/doc/oskel"));
    QFile(root.filePath(QStringLiteral("P/share/doc/oskel/osktools.pdf"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(HelpDocumentPath(bin + QStringLiteral("/./")), root.filePath(QStringLiteral("P/share/doc/oskel/osktools.pdf")));
    // The build tree's layout wins when both exist.
    root.mkpath(QStringLiteral("P/doc"));
    QFile(root.filePath(QStringLiteral("P/doc/osktools.pdf"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(HelpDocumentPath(bin), root.filePath(QStringLiteral("P/doc/osktools.pdf")));
}

TEST(HelpDocument, TheBuildPlacesTheManualWhereTheEditorLooks)
{
    const QByteArray build = qgetenv("OSK_BINARY_DIR");
    if (build.isEmpty())
        GTEST_SKIP() << "OSK_BINARY_DIR not set (run through ctest)";
    const QString path = HelpDocumentPath(QString::fromLocal8Bit(build) + QStringLiteral("/routine-editor"));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 2000);
}

}  // namespace
