// Entry references: which text under a caret is one, how a typed one is
// read, where it leads in a routine's lines and what an unresolved one says;
// and the Back/Forward history of jumps.

#include "navigation/entryreference.h"
#include "navigation/navigationcommands.h"
#include "navigation/navigationhistory.h"
#include "navigation/references.h"

#include <gtest/gtest.h>

namespace {

// The caret is put where "|" stands; the marker is not part of the line.
struct CaretCase {
    const char *line;
    // The text must match the reference exactly, with the name in the case it was typed.
    const char *expected;  // the reference's text, or nullptr for none
};

// Lets gtest print a case as its line in failure output.
std::ostream &operator<<(std::ostream &os, const CaretCase &c) { return os << c.line; }

class ReferenceUnderCaret : public ::testing::TestWithParam<CaretCase> {};

TEST_P(ReferenceUnderCaret, IsFoundOnlyWhereMCallsAnEntry)
{
    QByteArray line = GetParam().line;
    // The caret is the index of the |, so once the | is removed the caret sits before the
    // character that followed it, and a | at the end touches the last word from the right.
    const int caret = int(line.indexOf('|'));
    ASSERT_GE(caret, 0);
    line.remove(caret, 1);
    const auto reference = EntryReferenceAt(line, caret);
    if (!GetParam().expected) {
        EXPECT_FALSE(reference.has_value()) << reference->Text().constData();
        return;
    }
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->Text(), QByteArray(GetParam().expected));
}

// The cases that find a reference are calls after DO, GOTO, JOB and ZBREAK, $TEXT arguments,
// extrinsics, and calls inside argument lists or after postconditions; parameters, job options and
// ZBREAK actions stay out of the text. The nullptr cases must yield nothing.
INSTANTIATE_TEST_SUITE_P(Forms, ReferenceUnderCaret, ::testing::Values(
    CaretCase{" D TO|TAL^DEMO", "TOTAL^DEMO"},
    CaretCase{" D TOTAL^DE|MO", "TOTAL^DEMO"},
    CaretCase{" D |TOTAL", "TOTAL"},
    CaretCase{" D TOTAL|", "TOTAL"},  // touched from the right
    CaretCase{" D TA|G+2^ROU(1)", "TAG+2^ROU"},
    CaretCase{" D TAG+2^R|OU(1)", "TAG+2^ROU"},
    CaretCase{" D TAG+|2", "TAG+2"},
    CaretCase{" D ^DE|MO", "^DEMO"},
    CaretCase{" D +|3^DEMO", "+3^DEMO"},
    CaretCase{" D ^%DE|MO", "^%DEMO"},
    CaretCase{" D %A|B^%DEMO", "%AB^%DEMO"},
    CaretCase{" S X=$$TO|TAL^DEMO(L)", "$$TOTAL^DEMO"},
    CaretCase{" W $$SQ|UARE(2)", "$$SQUARE"},
    CaretCase{" S V=$$VERSION^%D|EMO", "$$VERSION^%DEMO"},
    CaretCase{" S V=$$^%D|EMO", "$$^%DEMO"},
    CaretCase{" J RU|N^JOBS:(output=\"/dev/null\")", "RUN^JOBS"},
    CaretCase{" G E|ND", "END"},
    CaretCase{" ZB TOTAL+1^D|EMO:\"W 1\"", "TOTAL+1^DEMO"},
    CaretCase{" zbreak -TO|TAL^DEMO", "TOTAL^DEMO"},
    CaretCase{" W $T(OPT+2^M|ENU)", "OPT+2^MENU"},
    CaretCase{" W $TEXT(+0^HE|LLO)", "+0^HELLO"},
    CaretCase{" f i=1:1 s t=$p($t(O|PT+i),\";;\",2)", "OPT"},
    CaretCase{" I X D:Y>1 A,B^|R", "B^R"},
    CaretCase{" I X D:Y>1 |A,B^R", "A"},
    CaretCase{" . . d to|tal^demo", "total^demo"},
    CaretCase{" S A=B DO C|", "C"},
    CaretCase{" D A(1,$$F|^X)", "$$F^X"},
    CaretCase{" S X=^DE|MO(1)", nullptr},                 // a global
    CaretCase{" S X=1 ; D TOT|AL^DEMO", nullptr},         // a comment
    CaretCase{" W \"D TOT|AL^DEMO\"", nullptr},           // a string
    CaretCase{" D @|X", nullptr},                         // indirection
    CaretCase{"TOT|AL(list) ; total", nullptr},           // the label itself
    CaretCase{" D X(1,|2)", nullptr},                     // an actual parameter
    CaretCase{" D X:Y|>1", nullptr},                      // a postcondition
    CaretCase{" W TOT|AL", nullptr},                      // not a call
    CaretCase{" D TOTAL  W Y|", nullptr}));

TEST(ReferenceUnderCaret, EditorColumnsCountCharactersNotBytes)
{
    // Three non-ASCII characters before the call make byte and character offsets differ.
    const QString line = QStringLiteral(" W \"\u00e9\u00e9\u00e9\" D TOTAL^DEMO");
    // The caret is given as a character column just inside TOTAL.
    const auto reference = EntryReferenceAt(line, int(line.indexOf(QLatin1String("TOTAL"))) + 1);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->Text(), "TOTAL^DEMO");
    // Column 5 falls on the accented characters inside the string literal.
    EXPECT_FALSE(EntryReferenceAt(line, 5).has_value());  // inside the string
    // A column past the end of the line gives no reference rather than failing.
    EXPECT_FALSE(EntryReferenceAt(line, int(line.size()) + 1).has_value());
}

TEST(ReferenceScanner, ListsEveryReferenceOfALineInOrder)
{
    TEntryReferenceScanner scanner;
    // The postcondition X, the set target Y and the call after the semicolon are not references,
    // while $T's argument is.
    const QByteArray line = " D A,B^R:X S Y=$$C^D(1)+$T(E+1) G ^F ; D G^H";
    QList<QByteArray> texts;
    for (const TFoundReference &f : scanner.References(line)) {
        texts.append(f.Reference.Text());
        // Start and End are offsets into the line, and the slice between them is exactly the
        // reference text.
        EXPECT_EQ(line.mid(f.Start, f.End - f.Start), f.Reference.Text());
    }
    EXPECT_EQ(texts, (QList<QByteArray>{"A", "B^R", "$$C^D", "E+1", "^F"}));
}

TEST(ParseEntryReference, ReadsTypedForms)
{
    struct Case {
        const char *text;
        bool ok;
        const char *label;
        int offset;
        bool hasOffset;
        const char *routine;
        bool extrinsic;
    };
    // Spaces around the text are ignored, HasOffset tells an explicit offset from none, and a
    // numeric label is allowed. An extrinsic with an offset, an empty routine after ^, a % after
    // the first character, a minus offset, spaces or quotes inside and empty text are all
    // rejected.
    const Case cases[] = {
        {"TOTAL^DEMO", true, "TOTAL", 0, false, "DEMO", false},
        {"  TOTAL+12^DEMO ", true, "TOTAL", 12, true, "DEMO", false},
        {"$$TOTAL^DEMO", true, "TOTAL", 0, false, "DEMO", true},
        {"^%DEMO", true, "", 0, false, "%DEMO", false},
        {"+3^DEMO", true, "", 3, true, "DEMO", false},
        {"10^R", true, "10", 0, false, "R", false},
        {"TOTAL", true, "TOTAL", 0, false, "", false},
        {"$$F+1^X", false, "", 0, false, "", false},
        {"TOTAL^", false, "", 0, false, "", false},
        {"A B^C", false, "", 0, false, "", false},
        {"^A%B", false, "", 0, false, "", false},
        {"TOTAL-1^DEMO", false, "", 0, false, "", false},
        {"^DEMO\";zsystem \"rm", false, "", 0, false, "", false},
        {"", false, "", 0, false, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = ParseEntryReference(c.text);
        // The ASSERT stops the case before a missing result would be dereferenced.
        ASSERT_EQ(r.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r->Label, QByteArray(c.label));
        EXPECT_EQ(r->Offset, c.offset);
        EXPECT_EQ(r->HasOffset, c.hasOffset);
        EXPECT_EQ(r->Routine, QByteArray(c.routine));
        EXPECT_EQ(r->Extrinsic, c.extrinsic);
    }
}

// The demo routine DEMO as the server holds it.
const QList<QByteArray> kDemo = {
    "DEMO ; Demonstration routine: labels, dot levels, comments",
    " ; Run: d ^DEMO",
    " n i,sum",
    " s sum=0",
    " f i=1:1:10 d",
    " . i i#2=0 d  q",
    " . . s sum=sum+i ; even numbers",
    " . w:i=5 \"halfway\",!",
    " w \"Sum of even numbers: \",sum,!",
    " q",
    " ;",
    "TOTAL(list) ; total of a comma list of numbers",
    " n i,t s t=0",
    " f i=1:1:$l(list,\",\") s t=t+$p(list,\",\",i)",
    " q t",
    " ;",
    "SQUARE(n) q n*n",
};

TEST(ResolveInLines, GoesToTheLabelPlusOffsetOrNamesTheMissingPart)
{
    struct Case {
        const char *reference;
        const char *current;  // the routine the reference is written in
        int line;
        TMissingPart missing;
        const char *message;
    };
    const Case cases[] = {
        {"TOTAL^DEMO", "", 12, TMissingPart::None, ""},
        {"$$TOTAL^DEMO", "", 12, TMissingPart::None, ""},
        {"TOTAL+2^DEMO", "", 14, TMissingPart::None, ""},
        {"TOTAL+5^DEMO", "", 17, TMissingPart::None, ""},
        {"^DEMO", "", 1, TMissingPart::None, ""},
        {"+0^DEMO", "", 1, TMissingPart::None, ""},
        {"+3^DEMO", "", 3, TMissingPart::None, ""},
        {"SQUARE", "DEMO", 17, TMissingPart::None, ""},
        {"TOTAL+6^DEMO", "", 0, TMissingPart::Offset, "\"TOTAL+6^DEMO\" is past the end of DEMO."},
        {"+18^DEMO", "", 0, TMissingPart::Offset, "\"+18^DEMO\" is past the end of DEMO."},
        {"total^DEMO", "", 0, TMissingPart::Label, "Label \"total\" not found in DEMO."},
        {"NOSUCH", "DEMO", 0, TMissingPart::Label, "Label \"NOSUCH\" not found in DEMO."},
        {"TOTAL", "", 0, TMissingPart::Routine, "No routine in \"TOTAL\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const auto reference = ParseEntryReference(c.reference);
        ASSERT_TRUE(reference.has_value());
        const TEntryTarget target = ResolveInLines(*reference, c.current, kDemo);
        EXPECT_EQ(target.Missing, c.missing);
        EXPECT_EQ(target.Line, c.line);
        // Text and Routine are checked only for resolved cases, where Line is positive.
        if (c.line > 0) {
            EXPECT_EQ(target.Text, kDemo[c.line - 1]);
            EXPECT_EQ(target.Routine, "DEMO");
        }
        // The message is empty exactly for the resolved cases.
        EXPECT_EQ(UnresolvedMessage(*reference, target), QString::fromLatin1(c.message));
    }
    // A target marked Missing Routine that carries a routine name gives the routine-not-found
    // message for that name.
    TEntryTarget notThere;
    notThere.Routine = "NOSUCH";
    notThere.Missing = TMissingPart::Routine;
    EXPECT_EQ(UnresolvedMessage(*ParseEntryReference("^NOSUCH"), notThere), "Routine \"NOSUCH\" not found.");
}

TEST(LineReferencesEntry, CountsRemoteAndLocalCallsOnly)
{
    const TEntryReference target = *ParseEntryReference("TOTAL^DEMO");
    TEntryReferenceScanner scanner;
    struct Case {
        const char *line;
        const char *routine;
        bool expected;
    };
    // A line counts when it calls TOTAL in DEMO, either with ^DEMO or as a local call written
    // inside DEMO. Offsets do not matter, routine and label must match whole, and comments,
    // strings and globals never count.
    const Case cases[] = {
        {" D TOTAL^DEMO", "CALC", true},
        {" q $$TOTAL^DEMO(list)/n", "CALC", true},
        {" D TOTAL+1^DEMO", "CALC", true},
        {" D TOTAL", "DEMO", true},
        {" W $$TOTAL(\"1,2\")", "DEMO", true},
        {" D TOTAL", "CALC", false},        // CALC's own TOTAL
        {" D TOTAL^DEMO2", "CALC", false},
        {" D SUBTOTAL^DEMO", "CALC", false},
        {" ;;Total^DEMO", "MENU", false},
        {" W \"TOTAL^DEMO\"", "CALC", false},
        {" S X=^DEMO(\"TOTAL\")", "CALC", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LineReferencesEntry(scanner, c.line, c.routine, target), c.expected) << c.line;
}

TEST(ReferenceTargetAt, TakesTheCallOrTheLabelUnderTheCaretInItsRoutine)
{
    struct Case {
        const char *line;
        int column;
        const char *expected;  // nullptr: none
    };
    // Columns are character indexes: 4 falls inside TOTAL, 8 inside SQUARE after the $$, and 8 on
    // the label line falls on the formal list.
    const Case cases[] = {
        {" D TOTAL+2^DEMO", 4, "TOTAL^DEMO"},   // offsets do not matter
        {" S X=$$SQUARE(2)", 8, "SQUARE^CALC"}, // a local call belongs to the routine
        {"TOTAL(list) ; total", 2, "TOTAL^CALC"},
        {"TOTAL(list) ; total", 5, "TOTAL^CALC"},
        {"TOTAL(list) ; total", 8, nullptr},    // on the formal list
        {" W X ; D A^B", 10, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto target = ReferenceTargetAt(QString::fromLatin1(c.line), c.column, "CALC");
        ASSERT_EQ(target.has_value(), c.expected != nullptr);
        if (target) {
            EXPECT_EQ(target->Text(), QByteArray(c.expected));
        }
    }
    // Without a current routine name, even a local call yields no target.
    EXPECT_FALSE(ReferenceTargetAt(QStringLiteral(" D TOTAL"), 4, QByteArray()).has_value());
}

TEST(NavigationHistory, WalksBackAndForwardAndForgetsAheadOnANewJump)
{
    // Jumped records the place being left; Back takes the current place, returns the previous one
    // and keeps the current one for Forward.
    TNavigationHistory history(3);
    const TNavigationPlace calc{"CALC", 10}, demo{"DEMO", 12}, hello{"HELLO", 1}, util{"UTIL", 3};
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.Back(calc).has_value());

    history.Jumped(calc);   // CALC 10 -> DEMO 12
    history.Jumped(demo);   // DEMO 12 -> HELLO 1
    // From HELLO, Back returns DEMO and then CALC, after which no earlier place is left.
    EXPECT_EQ(history.Back(hello), demo);
    EXPECT_EQ(history.Back(demo), calc);
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_EQ(history.Forward(calc), demo);
    EXPECT_EQ(history.Forward(demo), hello);
    EXPECT_FALSE(history.CanGoForward());

    EXPECT_EQ(history.Back(hello), demo);
    // After this jump, Back from UTIL still steps through DEMO and then CALC.
    history.Jumped(demo);   // a new jump from DEMO: HELLO ahead is forgotten
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.Back(util), demo);
    EXPECT_EQ(history.Back(demo), calc);

    // Beyond the capacity the oldest place goes.
    TNavigationHistory small(2);
    small.Jumped(calc);
    small.Jumped(demo);
    small.Jumped(hello);
    EXPECT_EQ(small.Back(util), hello);
    EXPECT_EQ(small.Back(hello), demo);
    EXPECT_FALSE(small.Back(demo).has_value());
}

}  // namespace
