// The editor's settings, colour scheme, recently-used list and the plain
// rules of the main window (page titles, hints, terminal log, mask history).

#include "reapp.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "routine-editor/aboutform.h"
#include "routine-editor/editoricons.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/mainform.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/sourceprinter.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QSignalSpy>
#include <QFile>

namespace {

using SettingsTest = EditorFixture;

// The fixture points the store at an empty temporary folder, so Read finds no file and every field
// checked here comes from the built-in defaults; a change to any default shows up in this list.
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

// One object writes and a second reads, so each value has to pass through the ini file rather than
// stay in memory.
TEST_F(SettingsTest, OptionsRoundTripUnderTheSharedKeyNames)
{
    TEditorSettings s;
    s.AutoIndent = false;
    s.SmartTab = true;
    s.ReplaceTab = false;
    s.TabSize = 8;
    s.FontName = QStringLiteral("DejaVu Sans Mono");
    s.FontSize = 13;
    // The two style flags combine to 3, the integer expected after the read, so the style is kept
    // as a plain bit set.
    s.FontStyle = fstBold | fstItalic;
    s.FontCharSet = 204;
    s.GutterVisible = false;
    s.GutterWidth = 30;
    s.GutterNumbering = true;
    s.ShowDateTime = true;
    s.CompileOnSave = true;
    s.DontShowWelcome = true;
    s.HistoryVersions = 7;
    // WriteOptions stores these fields; the search fields have their own writer, tested in
    // SearchOptionsRoundTrip.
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
    // RawIni's QSettings is destroyed at the end of the statement above, which flushes the 0 to
    // disk before this Read opens the file.
    TEditorSettings low;
    low.Read();
    EXPECT_EQ(low.HistoryVersions, 1);

    // The names other programs read: the global editor shares the font values.
    auto ini = RawIni();
    // The keys sit in the GlobalViewer group and flags are stored as the integers 0 and 1, so a
    // program reading the file with plain integer reads sees the same values.
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/FontName")).toString(), "DejaVu Sans Mono");
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/FontSize")).toInt(), 13);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/DontShowWelcome")).toInt(), 1);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/GutterVisible")).toInt(), 0);
}

// Search settings are written by WriteSearchOptions alone; the text history is one string with
// newline separators, and the line break survives the round trip unchanged.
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

// Each scheme is filled by ApplyDefaultColours before loading, so values read from the store can
// be told apart from values left in place; the string colour is never changed, so it has to come
// back as the default.
TEST_F(SettingsTest, ColourSchemeRoundTripsAndMissingValuesKeepTheCurrentOnes)
{
    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    const TSynColor stringColour = scheme.StringAttri.Foreground();
    scheme.CommentAttri.SetForeground(SynRGB(0x12, 0x34, 0x56));
    scheme.CommentAttri.SetStyle(fsItalic | fsUnderline);
    scheme.KeyAttri.SetBackground(SynRGB(0xFF, 0xFF, 0xE0));
    // StoreColourScheme writes "GlobalViewer/<attribute name>-<part>" keys, as the raw reads below
    // show: the comment foreground comes back as the integer 0x123456, and the reserved-word key
    // keeps the space in its name.
    StoreColourScheme(scheme);

    auto ini = RawIni();
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Comment-Foreground")).toInt(), 0x123456);
    // The style is one integer bit set; italic together with underline gives 6.
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Comment-Style")).toInt(), 6);
    EXPECT_EQ(ini->value(QStringLiteral("GlobalViewer/Reserved word-Background")).toInt(), 0xFFFFE0);

    TColourScheme loaded;
    ApplyDefaultColours(loaded);
    LoadColourScheme(loaded);
    EXPECT_EQ(loaded.CommentAttri.Foreground(), SynRGB(0x12, 0x34, 0x56));
    EXPECT_EQ(loaded.CommentAttri.Style(), fsItalic | fsUnderline);
    EXPECT_EQ(loaded.KeyAttri.Background(), SynRGB(0xFF, 0xFF, 0xE0));
    EXPECT_EQ(loaded.StringAttri.Foreground(), stringColour);

    // A fresh store leaves the defaults alone.
    SetSettingsDirectory(QDir(m_dir.path()).filePath(QStringLiteral("empty")));
    // The folder "empty" holds no ini file, so LoadColourScheme finds no keys and each attribute
    // keeps what ApplyDefaultColours gave it, as the two foregrounds below show.
    TColourScheme fresh;
    ApplyDefaultColours(fresh);
    LoadColourScheme(fresh);
    EXPECT_EQ(fresh.CommentAttri.Foreground(), SynRGB(0x80, 0x80, 0x80));
    EXPECT_EQ(fresh.LabelAttri.Foreground(), SynRGB(0x80, 0x00, 0x80));
}

// The first and last calls pass false as the third argument and show whitespace invisible; the
// middle call passes true and shows it as WsVisible, while ShowSpecialChars stays false
// throughout.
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
    // Defaults give the marks margin GutterWidth 16 and hide the line-number margin at width 0,
    // since GutterNumbering is off.
    EXPECT_EQ(editor.marginWidth(emMarks), 16);
    EXPECT_EQ(editor.marginWidth(emLineNumbers), 0);
    EXPECT_EQ(editor.whitespaceVisibility(), QsciScintilla::WsInvisible);
    // Monospaced as drawn: every character as wide as any other. (The font's
    // own fixed-pitch flag is not that: fontconfig reports "Noto Sans Mono",
    // a monospaced font, as not fixed pitch.)
    const QFontMetricsF metrics(lexer.EditorFont());
    // 'i' against 'M' and '.' against 'W' pair the narrowest and widest shapes of a proportional
    // font, so a proportional fallback fails at least one of these checks.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('.')), metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(lexer.EditorFont().pointSize(), 10);

    s.GutterNumbering = true;
    // ReplaceTab false is what turns on tab indentation, checked through indentationsUseTabs.
    s.ReplaceTab = false;
    s.TabSize = 0;
    s.FontSize = 14;
    // The second call reuses the same editor and lexer, so it checks that new settings replace the
    // earlier ones, font size included.
    ApplyEditorSettings(editor, s, true);
    EXPECT_TRUE(editor.marginLineNumbers(emLineNumbers));
    EXPECT_GT(editor.marginWidth(emLineNumbers), 0);
    EXPECT_TRUE(editor.indentationsUseTabs());
    EXPECT_EQ(editor.tabWidth(), 1);  // a width of 0 is shown one column wide
    EXPECT_EQ(editor.whitespaceVisibility(), QsciScintilla::WsVisible);
    EXPECT_EQ(lexer.EditorFont().pointSize(), 14);

    // GutterNumbering is still true from the step above, yet both margins go to 0, so
    // GutterVisible false overrides numbering.
    s.GutterVisible = false;
    ApplyEditorSettings(editor, s, false);
    EXPECT_EQ(editor.marginWidth(emMarks), 0);
    EXPECT_EQ(editor.marginWidth(emLineNumbers), 0);
}

// A stored family the desktop has is used; a missing one (the old default
// "Courier New" on a Debian desktop) gives the system's fixed-width font.
TEST_F(SettingsTest, EditorFontFallsBackToTheSystemFixedFont)
{
    // The system fixed family is the expected fallback, so the loop looks for another installed
    // fixed-pitch family; when several match, the last one found is kept.
    const QString systemFixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QString present;
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && QFontDatabase::hasFamily(family)
            && family.compare(systemFixed, Qt::CaseInsensitive) != 0)
            present = family;
    // Without a second family the first case could not tell a kept stored name from the fallback.
    ASSERT_FALSE(present.isEmpty()) << "the test needs a second fixed-pitch family";
    // Each case gives a stored name and size and the family and point size EditorFont should
    // return: an installed name is kept, an unknown or empty name gives the system fixed family,
    // and a size of 0 also takes the system font's point size.
    struct Case {
        QString stored;
        int size;
        QString family;
        int pointSize;
    } cases[] = {
        {present, 12, present, 12},
        {QStringLiteral("Oskel No Such Font"), 10, systemFixed, 10},
        {QString(), 9, systemFixed, 9},
        {QStringLiteral("Oskel No Such Font"), 0, systemFixed,
         QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize()},
    };
    for (const Case &c : cases) {
        const QFont font = EditorFont(c.stored, c.size);
        EXPECT_EQ(font.family(), c.family) << c.stored.toStdString();
        EXPECT_EQ(font.pointSize(), c.pointSize) << c.stored.toStdString();
    }
    // The printer's font takes one named family when the desktop has it and otherwise the same
    // system fixed fallback.
    EXPECT_EQ(TSourcePrinter().Font.family(), QFontDatabase::hasFamily(QStringLiteral("Courier New"))
                                                  ? QStringLiteral("Courier New")
                                                  : systemFixed);

    // An editor whose stored font is missing shows the system's fixed font.
    QsciScintilla editor;
    TGTMLexer lexer;
    editor.setLexer(&lexer);
    TEditorSettings s;
    s.FontName = QStringLiteral("Oskel No Such Font");
    ApplyEditorSettings(editor, s, false);
    // The fallback reaches the lexer's per-style fonts too, checked with the comment style, not
    // only the editor font.
    EXPECT_EQ(lexer.EditorFont().family(), systemFixed);
    EXPECT_EQ(lexer.font(gaComment).family(), systemFixed);
}

// With the default colours the editor takes the desktop's paper and text
// (dark on a dark desktop, the colours lightened to be read on it); colours
// the user stored are shown as stored, on white.
TEST_F(SettingsTest, DefaultColoursFollowTheDesktopPaletteStoredColoursWin)
{
    using SB = QsciScintillaBase;
    // Base and Text set the paper and characters; Button, 0x30 in each channel, is the colour the
    // line-number margin is expected to take below.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x22, 0x24));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xd0, 0xd0, 0xd0));
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);

    // Scintilla returns colours as a long in BGR order with red in the low byte, so the lambda
    // unpacks them in that order before asking QColor for lightness.
    auto lightness = [](long bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).lightness(); };
    QsciScintilla editor;
    TGTMLexer lexer;
    editor.setLexer(&lexer);
    auto back = [&](int style) { return editor.SendScintilla(SB::SCI_STYLEGETBACK, static_cast<unsigned long>(style)); };
    auto fore = [&](int style) { return editor.SendScintilla(SB::SCI_STYLEGETFORE, static_cast<unsigned long>(style)); };

    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    // The palette is followed only while the scheme still counts as default, so this precondition
    // is asserted first.
    ASSERT_TRUE(HasDefaultColours(scheme));
    ApplyEditorColours(editor, lexer, scheme, dark);
    // On the dark palette, every listed style, STYLE_DEFAULT included, needs paper below 64
    // lightness and text above 150.
    for (int style : {int(gaIdentifier), int(gaComment), int(gaNumber), int(gaLabel), int(SB::STYLE_DEFAULT)}) {
        EXPECT_LT(lightness(back(style)), 64) << "style " << style;
        EXPECT_GT(lightness(fore(style)), 150) << "style " << style;
    }
    // Lightening the colours for a dark desktop must not turn numbers into plain identifier text.
    EXPECT_NE(fore(gaNumber), fore(gaIdentifier)) << "numbers keep a colour of their own";
    // 0x30 in each byte of the BGR value is the Button colour set in the dark palette.
    EXPECT_EQ(editor.SendScintilla(SB::SCI_STYLEGETBACK, static_cast<unsigned long>(SB::STYLE_LINENUMBER)),
              long(0x30 | (0x30 << 8) | (0x30 << 16)))
        << "the gutter follows the palette";

    // On a white-based palette the default scheme is used as it is: white paper, black
    // identifiers, and numbers at BGR 0xFF0000, which is blue because blue is the high byte.
    ApplyEditorColours(editor, lexer, scheme, light);
    EXPECT_EQ(back(gaIdentifier), 0xFFFFFFL);
    EXPECT_EQ(fore(gaIdentifier), 0L);
    EXPECT_EQ(fore(gaNumber), long(0xFF0000)) << "blue as in the default scheme";

    // A stored colour: the scheme is shown as it is, black on white, also on
    // a dark desktop.
    scheme.CommentAttri.SetForeground(SynRGB(0, 128, 0));
    // Changing a single foreground is enough for the scheme to stop counting as default.
    ASSERT_FALSE(HasDefaultColours(scheme));
    // The palette is dark, yet the stored scheme is drawn on white with black identifiers, and the
    // comment keeps its stored colour, 0x008000 in BGR order.
    ApplyEditorColours(editor, lexer, scheme, dark);
    EXPECT_EQ(back(gaIdentifier), 0xFFFFFFL);
    EXPECT_EQ(back(SB::STYLE_DEFAULT), 0xFFFFFFL);
    EXPECT_EQ(fore(gaIdentifier), 0L);
    EXPECT_EQ(fore(gaComment), long(0x008000));
}

// What the editor shows with the default colours reads at 4.5:1 or better on
// a light and on a dark desktop, style by style.
TEST_F(SettingsTest, DefaultColoursReadOnLightAndDarkDesktops)
{
    using SB = QsciScintillaBase;
    QsciScintilla editor;
    TGTMLexer lexer;
    editor.setLexer(&lexer);
    // The same BGR unpacking as before, here into SynRGB so ContrastRatio can compare the two
    // colours.
    const auto colour = [](long bgr) { return SynRGB(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); };
    TColourScheme scheme;
    ApplyDefaultColours(scheme);
    // Two light and two dark Base/Text pairs are applied in turn to the same editor, so a style
    // left over from an earlier palette would also fail here.
    for (const auto &[base, text] : {std::pair{QColor(Qt::white), QColor(Qt::black)},
                                     std::pair{QColor(0xef, 0xf0, 0xf1), QColor(0x23, 0x26, 0x29)},
                                     std::pair{QColor(0x20, 0x22, 0x24), QColor(0xe0, 0xe0, 0xe0)},
                                     std::pair{QColor(0x2b, 0x2b, 0x2b), QColor(0xfc, 0xfc, 0xfc)}}) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        ApplyEditorColours(editor, lexer, scheme, palette);
        // Each attribute index of the scheme is used as a Scintilla style number, so every style
        // the scheme defines is checked against its own background, with kReadableContrast as the
        // bound.
        for (int style = 0; style < scheme.AttrCount(); ++style) {
            const long fore = editor.SendScintilla(SB::SCI_STYLEGETFORE, static_cast<unsigned long>(style));
            const long back = editor.SendScintilla(SB::SCI_STYLEGETBACK, static_cast<unsigned long>(style));
            EXPECT_GE(ContrastRatio(colour(fore), colour(back)), kReadableContrast)
                << scheme.Attribute(style)->Name() << " on " << base.name().toStdString();
        }
    }
}

// The editor's own pictures are drawn for the pixels they are shown on: at a
// device pixel ratio of 2 (a 200% screen) a 16-unit image has 32 x 32 pixels
// with detail of its own, not a 16-pixel image stretched.
using EditorIcons = EditorFixture;

TEST_F(EditorIcons, DrawnAtTheDevicePixelRatio)
{
    // Each case is an icon with its size in device-independent units: routine type images use 16,
    // toolbar pictures 24.
    struct Case {
        const char *name;
        QIcon icon;
        int units;
    } cases[] = {
        {"INT image", RoutineTypeImage(0), 16},
        {"INC image", RoutineTypeImage(2), 16},
        {"Save All picture", ToolbarPicture(tpSaveAll), 24},
        {"Compile picture", ToolbarPicture(tpCompile), 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same icon is asked for at ratios 1 and 2; both should report the same logical size,
        // the second with twice the pixels in each direction.
        const QPixmap once = c.icon.pixmap(QSize(c.units, c.units), 1.0);
        const QPixmap twice = c.icon.pixmap(QSize(c.units, c.units), 2.0);
        EXPECT_EQ(once.size(), QSize(c.units, c.units));
        EXPECT_EQ(twice.size(), QSize(2 * c.units, 2 * c.units));
        EXPECT_DOUBLE_EQ(twice.devicePixelRatio(), 2.0);
        EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(c.units, c.units));
        // Stretching the 1x image gives pairs of equal pixels; a drawing at
        // 2x has edges that fall between them.
        const QImage stretched = once.toImage().scaled(twice.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // The 2x image is converted to the stretched image's format first, so any difference comes
        // from the pixels and not from the format.
        EXPECT_NE(twice.toImage().convertToFormat(stretched.format()), stretched);
        // The disabled mode has to come at the full 2x size too, and differ from the normal
        // picture.
        const QPixmap disabled = c.icon.pixmap(QSize(c.units, c.units), 2.0, QIcon::Disabled);
        EXPECT_EQ(disabled.size(), QSize(2 * c.units, 2 * c.units));
        EXPECT_NE(disabled.toImage(), twice.toImage()) << "greyed when disabled";
    }
}

// The program icon is a resource of the editor's library: the main window
// and the About box find it.
TEST_F(EditorIcons, TheProgramIconIsFoundInTheEditorsResources)
{
    // The ":/oskre/oskre.svg" path resolves once the resources are registered; as an SVG it draws
    // at any size, here 64 pixels for 32 units at ratio 2.
    RegisterEditorResources();
    const QIcon icon(QStringLiteral(":/oskre/oskre.svg"));
    EXPECT_FALSE(icon.pixmap(QSize(64, 64)).isNull());
    EXPECT_EQ(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
}

// ---------------------------------------------------------------------------

using MRUTest = EditorFixture;

// Twelve adds keep ten, newest first: R12 at the top, R1 and R2 pushed off the end, R3 last.
TEST_F(MRUTest, TwelveClosedRoutinesLeaveTheTenMostRecent)
{
    TMRUList mru;
    for (int i = 1; i <= 12; ++i)
        mru.Add(QStringLiteral("R%1").arg(i));
    ASSERT_EQ(mru.Count(), 10);
    EXPECT_EQ(mru.Items().first(), "R12");
    EXPECT_EQ(mru.Items().last(), "R3");
}

// Adding ABC again moves it to the front without a duplicate, while abc stays a separate entry;
// the empty name and the unknown removal fire no OnChange, so the five changes are four accepted
// adds, the move included, and one removal.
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

// A stale Item_7 is planted in its own scope so its QSettings flushes before Save; Save has to
// clear the whole MRU section, not only overwrite the items it writes.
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
    // Items are written from Item_0 in list order, newest first, and Load restores that same
    // order.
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
    // Each case gives name, type, location, current namespace, modified flag and the expected
    // title; in the cases below, " *" marks a modified document, and the type is added unless the
    // location is a source directory.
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
        // The case fields are char arrays, so each is turned into a QString before the call.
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
    // The lambda runs on modifiedChanged and renamed only, so titles gets one entry per such
    // signal, in the order they fire.
    const auto title = [&] { titles << doc.Title(QStringLiteral("USER")); };
    QObject::connect(&doc, &TRoutineDocument::modifiedChanged, title);
    QObject::connect(&doc, &TRoutineDocument::renamed, title);

    // In order, Rename gives "ABC", SetModified gives "ABC.INT *", SetLocation to a directory
    // emits renamed and gives "ABC *", and MarkSaved clears the flag and gives "ABC"; the repeated
    // calls add nothing.
    doc.Rename(QStringLiteral("ABC"), QStringLiteral("INT"), QStringLiteral("USER"));
    doc.Rename(QStringLiteral("ABC"), QStringLiteral("INT"), QStringLiteral("USER"));  // no change
    doc.SetModified(true);
    doc.SetModified(true);  // no change
    doc.SetLocation(QStringLiteral("/env/r1/"));
    doc.MarkSaved(QStringLiteral("67000,10"));
    doc.SetName(QStringLiteral("ABC"));  // no change
    // The document is already unmodified after MarkSaved, so this reload emits reloaded and sets
    // the stamp but sends no modifiedChanged.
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

// The text lives in the document; a view that shows it holds it while it
// does, and gives it back when it goes.
TEST(RoutineDocumentText, MovesIntoAViewAndBack)
{
    // TBuffer keeps the lines it is given and counts SetLines calls, so the test can see each time
    // the document pushes text into it.
    struct TBuffer : TRoutineTextBuffer {
        QStringList Text;
        int Sets = 0;
        QStringList Lines() const override { return Text; }
        void SetLines(const QStringList &lines) override { Text = lines, ++Sets; }
    };
    TRoutineDocument doc;
    doc.SetLines({"ABC ;one", " q"});
    EXPECT_EQ(doc.Lines(), QStringList({"ABC ;one", " q"}));

    TBuffer view;
    // Attaching pushes the document's lines into the buffer with one SetLines; while attached,
    // doc.Lines reads back from the buffer, which is why the typed third line is counted.
    doc.AttachBuffer(&view);
    EXPECT_EQ(view.Text, QStringList({"ABC ;one", " q"}));
    view.Text << " ; typed";  // the user types in the view
    EXPECT_EQ(doc.Lines().size(), 3);
    doc.SetLines({"ABC ;read again"});
    EXPECT_EQ(view.Text, QStringList{"ABC ;read again"});
    // One set came from attaching and one from doc.SetLines while the buffer was attached.
    EXPECT_EQ(view.Sets, 2);

    // Detaching with nullptr takes the buffer's lines back into the document before the view's own
    // list is cleared.
    doc.AttachBuffer(nullptr);
    view.Text.clear();
    EXPECT_EQ(doc.Lines(), QStringList{"ABC ;read again"}) << "kept when the view went";
}

TEST(MainWindowRules, TwoPartHints)
{
    // Text before the '|' is the short hint and text after it, without the leading space, is the
    // long one; with no '|' both return the whole string.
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
    // Append returns true only when it trims; exactly 500 lines is still within the limit.
    EXPECT_FALSE(log.Append(text));
    EXPECT_EQ(log.Lines.size(), 500);
    EXPECT_TRUE(log.Append(QStringLiteral("line 501\n")));
    ASSERT_EQ(log.Lines.size(), 400);
    EXPECT_EQ(log.Lines.first(), "line 102");
    EXPECT_EQ(log.Lines.last(), "line 501");
    // Output keeps flowing into the shortened buffer; a line may come in pieces.
    log.Append(QStringLiteral("par"));
    // "par" waits as an unfinished line and joins "tial"; "\r\n" ends it as "partial" without the
    // carriage return, and "next" opens a new line that Lines already counts.
    log.Append(QStringLiteral("tial\r\nnext"));
    EXPECT_EQ(log.Lines.size(), 402);
    EXPECT_EQ(log.Lines[400], "partial");
    EXPECT_EQ(log.Lines[401], "next");
}

TEST(MainWindowRules, MaskHistory)
{
    QStringList history{"A*", "B*", "C*"};
    // Surrounding spaces are trimmed and the trimmed mask returned; a mask already present moves
    // to the front.
    EXPECT_EQ(UpdateMaskHistory(history, QStringLiteral("  B*  ")), "B*");
    EXPECT_EQ(history, (QStringList{"B*", "A*", "C*"}));  // moved, not grown

    QStringList full;
    for (int i = 0; i < 11; ++i)
        full << QStringLiteral("M%1*").arg(i);
    // Eleven entries is the full length here, so the list keeps its size when a new mask arrives.
    UpdateMaskHistory(full, QStringLiteral("NEW*"));
    ASSERT_EQ(full.size(), 11);
    EXPECT_EQ(full.first(), "NEW*");
    EXPECT_EQ(full.last(), "M9*");  // the 11th entry went before the insertion
    EXPECT_FALSE(full.contains(QStringLiteral("M10*")));

    QStringList one;
    UpdateMaskHistory(one, QStringLiteral("*"));
    // Adding the same mask twice leaves a single entry.
    UpdateMaskHistory(one, QStringLiteral("*"));
    EXPECT_EQ(one, QStringList{"*"});
}

// Items holding a space, a comma or a quote survive the join and split unchanged; when splitting,
// a space separates like a comma, and double quotes keep "C D" together.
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
    // At first only the bin folder exists, so no manual is found and the expected result is the
    // doc path beside bin's parent.
    root.mkpath(QStringLiteral("P/bin"));
    const QString bin = root.filePath(QStringLiteral("P/bin"));
    // Neither exists: the path beside the program folder.
    EXPECT_EQ(HelpDocumentPath(bin), root.filePath(QStringLiteral("P/doc/osktools.pdf")));
    // Installed under a prefix.
    root.mkpath(QStringLiteral("P/share/doc/oskel"));
    // Opening a temporary QFile for writing creates an empty file, which is enough for the path to
    // count as existing.
    QFile(root.filePath(QStringLiteral("P/share/doc/oskel/osktools.pdf"))).open(QIODevice::WriteOnly);
    // The trailing "/./" checks that the program folder is normalised before its parent is taken.
    EXPECT_EQ(HelpDocumentPath(bin + QStringLiteral("/./")), root.filePath(QStringLiteral("P/share/doc/oskel/osktools.pdf")));
    // The build tree's layout wins when both exist.
    root.mkpath(QStringLiteral("P/doc"));
    QFile(root.filePath(QStringLiteral("P/doc/osktools.pdf"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(HelpDocumentPath(bin), root.filePath(QStringLiteral("P/doc/osktools.pdf")));
}

TEST(HelpDocument, TheBuildPlacesTheManualWhereTheEditorLooks)
{
    // OSK_BINARY_DIR names the build tree; without it the test is skipped, not failed.
    const QByteArray build = qgetenv("OSK_BINARY_DIR");
    if (build.isEmpty())
        GTEST_SKIP() << "OSK_BINARY_DIR not set (run through ctest)";
    const QString path = HelpDocumentPath(QString::fromLocal8Bit(build) + QStringLiteral("/routine-editor"));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << path.toStdString();
    // A PDF file starts with the five bytes "%PDF-"; the size bound also rejects an empty or
    // near-empty file.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 2000);
}

}  // namespace
