// Search in Files against a private GT.M server: the server-side pre-filter
// never drops a hit the engine finds, hit lines and totals come in the
// editor's order and form, and osk search prints them.

#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/searchfiles.h"
#include "session/textconv.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"
#include "support/runprogram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

void Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(SearchPrefilter, OnlyPlainAsciiTextIsFilteredOnTheServer)
{
    EXPECT_EQ(SearchPrefilter("set x", true, false), QByteArray("-F -e 'set x'"));
    EXPECT_EQ(SearchPrefilter("it's", true, false), QByteArray("-F -e 'it'\\''s'"));
    // Ignoring case: the text as a fixed string, and every byte above 127 as
    // one (each line holding one is passed on for the client to decide).
    EXPECT_EQ(SearchPrefilter("a.b(c)*'", false, false),
              QByteArray("-i -F -e 'a.b(c)*'\\''' -e \"$(LC_ALL=C awk 'BEGIN{for(i=128;i<256;i++)printf \"%c\\n\",i}')\""));
    for (const QString &text : {QStringLiteral("caf\u00e9"), QStringLiteral("a\nb"), QString()})
        EXPECT_FALSE(SearchPrefilter(text, true, false).has_value()) << text.toStdString();
    // A regular expression is filtered by a text every match holds.
    EXPECT_EQ(SearchPrefilter("S X=\\d+", true, true), QByteArray("-F -e 'S X='"));
    EXPECT_FALSE(SearchPrefilter("a|b", true, true).has_value());
}

TEST(SearchPrefilter, RegularExpressionsGiveOnlyTextEveryMatchHolds)
{
    struct Case {
        const char *pattern;
        const char *required;  // nullptr: no filter, every line is read
    } cases[] = {
        {"total", "total"},
        {"S X=\\d+,Y", "S X="},
        {"\\$ZDIR\\(", "$ZDIR("},
        {"^ Q:\\$D\\(", " Q:$D("},
        {"ab*cdef", "cdef"},           // b may be missing
        {"abcd?e", "abc"},
        {"xyz+w", "xyz"},              // z once at least, then any more
        {"ab{0,2}c", "a"},
        {"ab{ 2 }cd", "cd"},
        {"foo(bar|baz)quux", "quux"},  // the group is skipped
        {"[)(|]abc[\\]]de", "abc"},
        {"(?:a|b)c", "c"},
        {"(?<=ab)cd", "cd"},
        {"a.b", "a"},
        {"\\btotal\\b", "total"},
        {"tot\\x41l", nullptr},      // an escape not read here
        {"a|bcd", nullptr},
        {"(?i)abc", nullptr},
        {"(?x)a b c", nullptr},
        {"(a(?x)#)\n)b", nullptr},
        {"\\Qa|b\\E", nullptr},
        {"(*UTF)abc", nullptr},
        {"[a-z]+\\d", nullptr},
        {"caf\u00e9", "caf"},
        {".*", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> got = RegexRequiredText(QString::fromUtf8(c.pattern));
        if (c.required)
            EXPECT_EQ(got, std::optional<QString>(QString::fromUtf8(c.required))) << c.pattern;
        else
            EXPECT_FALSE(got.has_value()) << c.pattern << " gave " << got->toStdString();
    }
}

class RoutineSearch : public GtmServerTest {
protected:
    static void SetUpTestSuite()
    {
        GtmServerTest::SetUpTestSuite();
        const QStringList dirs = server().routineDirs();
        Put(dirs[0] + "ZSA.m", "ZSA ; search fixture\n s Total=1\n s total=2,TOTALS=3\n w \"sub.total\"\n q\n");
        Put(dirs[0] + "_ZSC.m", "%ZSC ;\n ; total in a percent routine\n q\n");
        QByteArray zsb = "ZSB ;\n s x=\"";
        zsb += '\0';
        zsb += "\" ; total after a NUL\n s a=\"\xe9total\"\n q";
        Put(dirs[1] + "ZSB.m", zsb);
        // A second copy of ZSA further down $ZROUTINES is not the routine.
        Put(dirs[1] + "ZSA.m", "ZSA ; shadowed\n s total=99\n");
        Put(dirs[1] + "ZSEMPTY.m", "");
    }
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(s);
        ASSERT_TRUE(s.Active());
    }
    QStringList Run(const TRoutineSearch &search, TRoutineSearchTotals *totals = nullptr)
    {
        QStringList lines;
        const TRoutineSearchTotals t = SearchRoutines(s, search, [&](const QString &l) { lines.append(l); });
        if (totals)
            *totals = t;
        return lines;
    }
    TOskConnect s;
};

TEST_F(RoutineSearch, HitLinesComeInNameOrderAndTheFilterDropsNoHit)
{
    struct Case {
        const char *text;
        bool cs, words;
        QStringList hits;
    } cases[] = {
        {"total", false, false,
         {"File %ZSC.INT, line 2:  ; total in a percent routine", "File ZSA.INT, line 2:  s Total=1",
          "File ZSA.INT, line 3:  s total=2,TOTALS=3", "File ZSA.INT, line 4:  w \"sub.total\"",
          "File ZSB.INT, line 2:  s x=\"" + QString(QChar(0)) + "\" ; total after a NUL",
          "File ZSB.INT, line 3:  s a=\"\u00e9total\""}},
        {"total", true, true,
         {"File %ZSC.INT, line 2:  ; total in a percent routine", "File ZSA.INT, line 3:  s total=2,TOTALS=3",
          "File ZSA.INT, line 4:  w \"sub.total\"", "File ZSB.INT, line 2:  s x=\"" + QString(QChar(0)) + "\" ; total after a NUL"}},
        {"TOTALS", true, false, {"File ZSA.INT, line 3:  s total=2,TOTALS=3"}},
        {"sub.total", false, false, {"File ZSA.INT, line 4:  w \"sub.total\""}},
        {"no such text", false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TRoutineSearch search;
        search.Text = c.text;
        search.Mask = "ZS*";
        search.Types = {"INT"};
        search.CaseSensitive = c.cs;
        search.WholeWords = c.words;
        ASSERT_TRUE(SearchPrefilter(search.Text, c.cs, false).has_value());
        search.Mask = "*";
        QStringList filtered;
        for (const QString &l : Run(search))
            if (l.contains(" ZS") || l.contains(" %ZS"))
                filtered.append(l);
        EXPECT_EQ(filtered, c.hits);

        // The same search as a regular expression reads every line: the same hits.
        search.Mask = "%ZS*";
        QStringList pct = Run(search);
        search.Mask = "ZS*";
        QStringList plain = pct + Run(search);
        search.Text = QRegularExpression::escape(c.text);
        search.RegularExpression = true;
        search.Mask = "%ZS*";
        QStringList viaRegex = Run(search);
        search.Mask = "ZS*";
        viaRegex += Run(search);
        EXPECT_EQ(plain, viaRegex);
        EXPECT_EQ(plain, c.hits);
    }
    EXPECT_EQ(s.Evaluate("100+1"), QByteArray("101"));
}

// The hits through the server's filter are exactly those of the engine over
// every line of every routine (the demo's and GT.M's own), for regular
// expressions the filter reads and those it leaves alone, in both case modes.
TEST_F(RoutineSearch, ServerFilterKeepsExactlyTheEnginesHits)
{
    const QList<TServerRoutine> routines = ListSearchRoutines(s, "*");
    ASSERT_GT(routines.size(), 20);
    QList<QList<QByteArray>> sources(routines.size());
    ReadRoutineSources(s, routines, [&](int index, const QList<QByteArray> &lines) {
        sources[index] = lines;
        return true;
    });
    struct Case {
        const char *text;
        bool regex, words;
    } cases[] = {
        {"^%?[A-Z]+ ;", true, false},   {"S X=\\$", true, false},     {"\\$ZDIR", true, false},
        {"Q:\\$D\\(", true, false}, {"\\bquit\\b", true, false}, {"W !,\"", true, false},
        {"set\\s+x", true, false},    {"N [A-Z]+,", true, false},     {"(?i)zshow", true, false},
        {"HELLO|DEMO", true, false},     {"\\^%RSEL", true, false},    {"total", true, true},
        {"s.x", true, false},            {"quits?", true, false},        {"s(et)? x", true, false},
        {"quit", false, false},          {"$ZDIR", false, false},
        {"%srv", false, false},          {"S X=", false, true},          {"total", false, false},
    };
    int nonEmpty = 0;
    for (const Case &c : cases) {
        for (const bool cs : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (cs ? " (case)" : " (no case)"));
            TRoutineSearch search;
            search.Text = QString::fromUtf8(c.text);
            search.Mask = "*";
            search.Types = {"INT"};
            search.CaseSensitive = cs;
            search.WholeWords = c.words;
            search.RegularExpression = c.regex;
            const TTextSearchEngine engine(search.Text, cs, c.words, c.regex);
            QStringList want;
            for (int i = 0; i < routines.size(); ++i) {
                const QString name = QString::fromUtf8(ServerToLocal(routines[i].Name));
                for (int n = 0; n < sources[i].size(); ++n) {
                    const QString text = QString::fromUtf8(ServerToLocal(sources[i][n]));
                    if (engine.Matches(text))
                        want.append(SearchHitLine(name, "INT", n + 1, text));
                }
            }
            EXPECT_EQ(Run(search), want);
            nonEmpty += want.isEmpty() ? 0 : 1;
        }
    }
    EXPECT_GT(nonEmpty, 20);
    EXPECT_TRUE(SearchPrefilter("\\$ZDIR", false, true).has_value());
    EXPECT_FALSE(SearchPrefilter("HELLO|DEMO", false, true).has_value());
}

// Ignoring case, the server passes on exactly the lines that hold the text
// in any case or a byte above 127, and a long text takes no longer than a
// short one (as a regular expression, grep took half a minute to prepare
// 7,000 characters).
TEST_F(RoutineSearch, CaseInsensitiveFilterSelectsTheSameLinesForAnyLength)
{
    const QString dir = server().routineDirs()[0];
    QByteArray bytes = "YFBYTES ;\n";
    QList<int> want;  // the lines with a byte above 127, then those with "total"
    int line = 1;
    for (int b = 1; b < 256; ++b) {
        if (b == '\n')
            continue;
        bytes += "z" + QByteArray(1, char(b)) + "z\n";
        ++line;
        if (b > 127)
            want.append(line);
    }
    QList<int> longWant = want;
    for (const char *text : {"xTOTALx", "tota l", "ToTaL", "tota"}) {
        bytes += QByteArray(text) + '\n';
        ++line;
        if (QByteArray(text).toLower().contains("total"))
            want.append(line);
    }
    const QByteArray longText(7000, 'a');
    QByteArray longLine = " ; ";
    for (int i = 0; i < 3500; ++i)
        longLine += "aA";
    bytes += longLine + "\n" + QByteArray(6999, 'a') + "\n";
    Put(dir + "YFBYTES.m", bytes);
    const QList<TServerRoutine> routines{{"YFBYTES", dir.toUtf8()}};
    auto selected = [&](const QString &text) {
        QList<int> numbers;
        ReadCandidateLines(s, routines, *SearchPrefilter(text, false, false),
                           [&](int, const QList<QPair<int, QByteArray>> &lines) {
                               for (const auto &l : lines)
                                   numbers.append(l.first);
                               return true;
                           });
        return numbers;
    };
    EXPECT_EQ(selected("total"), want);

    QElapsedTimer t;
    t.start();
    longWant.append(line + 1);
    EXPECT_EQ(selected(QString::fromLatin1(longText)), longWant);
    TRoutineSearch search;
    search.Text = QString::fromLatin1(longText);
    search.Mask = "YF*";
    search.Types = {"INT"};
    EXPECT_EQ(Run(search), QStringList{"File YFBYTES.INT, line " + QString::number(line + 1) + ": "
                                       + QString::fromLatin1(longLine)});
    EXPECT_LT(t.elapsed(), 5000);
    QFile::remove(dir + "YFBYTES.m");
}

TEST_F(RoutineSearch, TypesRepeatTheHitsAndOneNameSearchesOneRoutine)
{
    TRoutineSearch search;
    search.Text = "TOTALS";
    search.Mask = "ZSA";
    search.CaseSensitive = true;
    search.Types = SearchTypesForIndex(4);
    TRoutineSearchTotals totals;
    EXPECT_EQ(Run(search, &totals),
              (QStringList{"File ZSA.INT, line 3:  s total=2,TOTALS=3", "File ZSA.MAC, line 3:  s total=2,TOTALS=3",
                           "File ZSA.INC, line 3:  s total=2,TOTALS=3"}));
    EXPECT_EQ(totals.Occurrences, 3);
    EXPECT_EQ(totals.Routines, 3);

    search.Text = "[";
    search.RegularExpression = true;
    EXPECT_THROW(Run(search), std::runtime_error);
}

TEST_F(RoutineSearch, OskSearchPrintsTheEditorsLinesAndExitsByHits)
{
    const QString osk = qEnvironmentVariable("OSK_BINARY_DIR") + "/tools/osk";
    if (!QFile::exists(osk))
        GTEST_SKIP() << "osk is not built";
    const QStringList base{"--server", "127.0.0.1", "--port", QString::number(server().port()), "search"};

    // The hits alone on standard output; what the search looked for and its
    // totals on standard error.
    RunResult r = RunProgram(osk, base + QStringList{"TOTALS", "--mask", "ZS*", "--case", "--type", "ALL"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("File ZSA.INT, line 3:  s total=2,TOTALS=3\n"
                                "File ZSA.MAC, line 3:  s total=2,TOTALS=3\n"
                                "File ZSA.INC, line 3:  s total=2,TOTALS=3\n"));
    EXPECT_EQ(r.err, QByteArray("Searching for TOTALS in ZS*.INT .MAC .INC \n"
                                "Found 3 occurrence/s in 3 routine/s.\n"));

    r = RunProgram(osk, base + QStringList{"tot[a]l", "--mask", "ZSA", "--regex", "--word"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("File ZSA.INT, line 2:  s Total=1\n"
                                "File ZSA.INT, line 3:  s total=2,TOTALS=3\n"
                                "File ZSA.INT, line 4:  w \"sub.total\"\n"));
    EXPECT_EQ(r.err, QByteArray("Searching for tot[a]l in ZSA.INT \n"
                                "Found 3 occurrence/s in 1 routine/s.\n"));

    r = RunProgram(osk, base + QStringList{"no such text", "--mask", "ZS*"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_TRUE(r.err.endsWith("Not found.\n")) << r.err.toStdString();

    r = RunProgram(osk, base + QStringList{"(", "--regex"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_TRUE(r.err.contains("Search error: ")) << r.err.toStdString();
    EXPECT_EQ(RunProgram(osk, base + QStringList{"x", "--type", "XYZ"}).exitCode, 2);
}

TEST_F(RoutineSearch, SearchesExactlyTheRoutinesAndSourcesRselFinds)
{
    // The search lists the source directories itself: the same names, in the
    // same order, as %RSEL gives the routine list, each with %RSEL's directory.
    const QList<TServerRoutine> routines = ListSearchRoutines(s, "*");
    QList<QByteArray> names;
    for (const TServerRoutine &r : routines)
        names.append(r.Name);
    EXPECT_EQ(names, ListRoutines(s, "*"));
    for (const TServerRoutine &r : routines) {
        if (r.Name.startsWith("ZS") || r.Name == "%ZSC" || r.Name == "%srv" || r.Name == "%RSEL") {
            EXPECT_EQ(r.Directory, LocalToServer(GetRoutineDirectory(s, r.Name))) << r.Name.toStdString();
        }
    }
    EXPECT_TRUE(names.contains("ZSEMPTY"));

    // A file name holding a line end or no routine name is left out, as
    // %RSEL leaves it out; so is a directory named like a routine file.
    const QString dir0 = server().routineDirs()[0];
    for (const QString &odd : {QStringLiteral("ZSODD\nZSNL.m"), QStringLiteral("ZS-X.m"), QStringLiteral("ZS X.m")}) {
        QFile f(dir0 + odd);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << odd.toStdString();
        f.write("ZSNL ;x\n q\n");
    }
    ASSERT_TRUE(QDir(dir0).mkdir(QStringLiteral("ZSDIR.m")));
    QList<QByteArray> listed;
    for (const TServerRoutine &r : ListSearchRoutines(s, "ZS*"))
        listed.append(r.Name);
    EXPECT_FALSE(listed.contains("ZSNL"));
    EXPECT_FALSE(listed.contains("ZSODD"));
    EXPECT_EQ(listed, ListRoutines(s, "ZS*"));
}
