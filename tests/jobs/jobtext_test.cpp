// Reading lke's lock list and clear answers, the job list and a job's
// ZSHOW "*" dump, from outputs captured on GT.M V7.0-005; the lock
// reference rule.

#include "jobs/jobtext.h"

#include <gtest/gtest.h>

namespace {

// lke show -all -wait: waiters, a dead owner, quotes and $C() in subscripts,
// a local lock, a reference long enough to put its owner on the next line
// (lke cuts such a reference when it prints it), non-ASCII bytes.
const QByteArray kLkeShow =
    "\n"
    "DEFAULT\n"
    "^%ZP Owned by PID= 10436 which is an existing process\n"
    "^ZLOCK(1) Owned by PID= 8485 which is an existing process\n"
    " Request  PID= 8558 which is an existing process\n"
    " Request  PID= 8652 which is an existing process\n"
    "^ZLOCK(2) Owned by PID= 9949 which is a nonexistent process\n"
    "^ZLOCK(\"a\"\"b\",$C(0),2.5) Owned by PID= 8485 which is an existing process\n"
    "^ZLONG(\"xxx\"xxxxxxxxxxxxxxxxxxxx22\",\"xxxxxxxxxxxxxxxxxxxx23\")\n"
    "                         Owned by PID= 10436 which is an existing process\n"
    "^ZM(\"a\"_$C(0)_\"b\",-1.5,\"\xC3\xA9\")\n"
    "                         Owned by PID= 10436 which is an existing process\n"
    "loc(\"x y\") Owned by PID= 8560 which is an existing process\n"
    "%GTM-I-LOCKSPACEINFO, Region: DEFAULT: processes on queue: 2/160; LOCK slots in use: 8/120; SUBSCRIPT slot "
    "bytes in use: 128/5036\n"
    "%GTM-I-LOCKSPACEUSE, Estimated free lock space: 93% of 40 pages\n"
    "\n"
    "TEMP\n"
    "%GTM-I-NOLOCKMATCH, No matching locks were found in TEMP\n"
    "\n"
    "USERS\n"
    "^U Owned by PID= 77 which is an existing process\n"
    "%GTM-I-LOCKSPACEINFO, Region: USERS: processes on queue: 0/160; LOCK slots in use: 1/120\n";

TEST(LockList, ReadsRegionsOwnersWaitersAndOddReferences)
{
    // ParseLockList yields one entry per owned lock in output order across regions; waiter PIDs
    // come from the Request lines under their owner, while region headers, the TEMP region with no
    // matching locks and the GTM-I space lines add no entries, which leaves the eight rows below.
    const QList<TLockEntry> locks = ParseLockList(kLkeShow);
    // One expected entry: alive is true for an "existing process" owner and false for a
    // "nonexistent" one, as ^ZLOCK(2) shows; the two long references get their owner from the
    // indented line that follows them.
    struct Row {
        QByteArray region, reference;
        qint64 pid;
        bool alive;
        QList<qint64> waiters;
    };
    const QList<Row> expected = {
        {"DEFAULT", "^%ZP", 10436, true, {}},
        {"DEFAULT", "^ZLOCK(1)", 8485, true, {8558, 8652}},
        {"DEFAULT", "^ZLOCK(2)", 9949, false, {}},
        {"DEFAULT", "^ZLOCK(\"a\"\"b\",$C(0),2.5)", 8485, true, {}},
        {"DEFAULT", "^ZLONG(\"xxx\"xxxxxxxxxxxxxxxxxxxx22\",\"xxxxxxxxxxxxxxxxxxxx23\")", 10436, true, {}},
        {"DEFAULT", "^ZM(\"a\"_$C(0)_\"b\",-1.5,\"\xC3\xA9\")", 10436, true, {}},
        {"DEFAULT", "loc(\"x y\")", 8560, true, {}},
        {"USERS", "^U", 77, true, {}},
    };
    // The sizes are checked with ASSERT first, so the loop below never indexes past the parsed
    // list.
    ASSERT_EQ(locks.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Each failure is labelled with the reference of the row being checked, which tells rows
        // of the same region apart.
        SCOPED_TRACE(expected[i].reference.constData());
        EXPECT_EQ(locks[i].Region, expected[i].region);
        EXPECT_EQ(locks[i].Reference, expected[i].reference);
        EXPECT_EQ(locks[i].Pid, expected[i].pid);
        EXPECT_EQ(locks[i].Alive, expected[i].alive);
        EXPECT_EQ(locks[i].Waiters, expected[i].waiters);
    }
}

TEST(LockList, NoLocksAndCarriageReturns)
{
    // A region that reports no matching locks and empty input both give an empty list, not an
    // entry with an empty reference.
    EXPECT_TRUE(ParseLockList("\nDEFAULT\n%GTM-I-NOLOCKMATCH, No matching locks were found in DEFAULT\n").isEmpty());
    EXPECT_TRUE(ParseLockList("").isEmpty());
    // With CRLF endings the carriage returns must not stay on the region name or the reference, so
    // both compare equal to their bare text.
    const QList<TLockEntry> locks = ParseLockList("DEFAULT\r\n^A Owned by PID= 5 which is an existing process\r\n");
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks[0].Reference, "^A");
    EXPECT_EQ(locks[0].Region, "DEFAULT");
}

TEST(LockList, AReferenceHoldingTheOwnerTextKeepsItsSubscript)
{
    // The owner is read from the end of the line.
    const QList<TLockEntry> locks = ParseLockList(
        "DEFAULT\n^A(\"Owned by PID= 1 which is an existing process\") Owned by PID= 42 which is an existing "
        "process\n");
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks[0].Reference, "^A(\"Owned by PID= 1 which is an existing process\")");
    // PID 42 rather than 1 shows that the last owner phrase wins, and the earlier copy inside the
    // quoted subscript stays part of the reference checked above.
    EXPECT_EQ(locks[0].Pid, 42);
}

TEST(LockReference, Rule)
{
    // With 200 numeric subscripts this reference is expected to fail, while the 31 subscripts
    // built next pass, so any subscript limit the rule keeps lies between these counts.
    QByteArray hundredSubscripts = "^A(";
    for (int i = 1; i <= 200; ++i)
        hundredSubscripts += (i > 1 ? "," : "") + QByteArray::number(i);
    hundredSubscripts += ")";
    QByteArray thirtyOne = "^A(";
    for (int i = 1; i <= 31; ++i)
        thirtyOne += (i > 1 ? "," : "") + QByteArray::number(i);
    thirtyOne += ")";
    // The cases cover names (a leading ^ or none, % first, no leading digit, a 32-character name
    // failing), strings with doubled quotes, $C() with at least one code, signed and exponent
    // numbers and _ joins; they also reject unbalanced parentheses, empty subscript lists, bare
    // names as subscripts, single quotes, control bytes, trailing text and option words such as
    // -all.
    const struct {
        QByteArray reference;
        bool valid;
    } cases[] = {
        {"^ZLOCK(1)", true},
        {"^ZLOCK", true},
        {"loc(\"x y\")", true},
        {"^%ZP", true},
        {"^ZLOCK(\"a\"\"b\",$C(0),2.5)", true},
        {"^ZM(\"a\"_$C(0,1)_\"b\",-1.5,\"\xC3\xA9\")", true},
        {"^A(.5,-3,1E5)", true},
        {thirtyOne, true},
        {hundredSubscripts, false},
        {"", false},
        {"^", false},
        {"^1A", false},
        {"^A(", false},
        {"^A()", false},
        {"^A(1", false},
        {"^A(1))", false},
        {"^A(1) ", false},
        {"^A(\"x)", false},
        {"^A(\"a\"b\")", false},                        // a lone quote inside
        {"^ZLONG(\"xxx\"xxxxx22\",\"x23\")", false},     // as lke cuts a long reference
        {"^A($C())", false},
        {"^A($C(1)", false},
        {"^A(B)", false},                              // a name is no subscript
        {"^A(1);rm -rf /", false},
        {"^A('x')", false},
        {"-all", false},
        {"^A(\"\x01\")", false},                       // a control character
        {"^A(\"\n\")", false},
        {"^ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", false},  // 32 characters
        {"^" + QByteArray(1200, 'A'), false},
    };
    // The rule both answers and explains: why must stay empty for a valid reference and be filled
    // for an invalid one, which the second expectation checks case by case.
    for (const auto &c : cases) {
        QString why;
        // Failure output shows only the first 80 bytes, so the 1200-character and 200-subscript
        // cases stay readable.
        EXPECT_EQ(IsLockReference(c.reference, &why), c.valid) << c.reference.left(80).constData();
        EXPECT_EQ(why.isEmpty(), c.valid) << c.reference.left(80).constData();
    }
}

TEST(LockClear, Outcomes)
{
    // A "Lock removed" line means Cleared, even after the blank line and region name that come
    // before it.
    EXPECT_EQ(LockClearOutcome("\nDEFAULT\nLock removed : ^ZLOCK(1)\n"), TLockClearOutcome::Cleared);
    EXPECT_EQ(LockClearOutcome("%GTM-I-NOLOCKMATCH, No matching locks were found in DEFAULT\n"),
              TLockClearOutcome::NoSuchLock);
    // Any other text, including an error line or no output at all, counts as Failed, so an empty
    // answer is never read as success.
    EXPECT_EQ(LockClearOutcome("Error getting LOCK parameter\n"), TLockClearOutcome::Failed);
    EXPECT_EQ(LockClearOutcome(""), TLockClearOutcome::Failed);
}

TEST(JobList, KindsFromTheSessionLineAndTheDatabaseFlag)
{
    // Each row holds, separated by tabs, PID, parent PID, user, start time, CPU time, a database
    // flag and the command line; the leading S line names two PIDs, and the last line is not a job
    // row.
    const QByteArray text =
        "S\t15080\t14998\n"
        "15011\t15010\troot\tFri Dec 18 03:52:53 2026\t00:00:00\t1\tmumps -run ZLK\n"
        "15062\t14658\troot\tFri Dec 18 03:52:54 2026\t00:00:01\t0\t/usr/lib/fis-gtm/mumps -run %osksrv\n"
        "15080\t14998\troot\tFri Dec 18 03:52:54 2026\t00:00:00\t1\tmumps -run %osksrv\n"
        "15090\t14998\tosk\tFri Dec 18 03:52:55 2026\t00:00:00\t1\tmumps -run %osksrv\n"
        "15100\t1\tbob\tFri Dec 18 03:52:56 2026\t1-02:00:00\t?\tmumps -direct\targ with\ttab\n"
        "junk line\n";
    // The junk line is dropped, which leaves five of the six rows.
    const QList<TJobEntry> jobs = ParseJobList(text);
    ASSERT_EQ(jobs.size(), 5);
    EXPECT_EQ(jobs[0].Pid, 15011);
    // 15011 has flag 1 and no tie to the S line's PIDs, so it counts as an environment job.
    EXPECT_EQ(jobs[0].Kind, TJobEntry::jkEnvironment);
    EXPECT_EQ(jobs[0].Started, "Fri Dec 18 03:52:53 2026");
    EXPECT_EQ(jobs[0].CommandLine, "mumps -run ZLK");
    // 15062 has flag 0, which makes it Other even though it runs the same server routine.
    EXPECT_EQ(jobs[1].Kind, TJobEntry::jkOther);
    EXPECT_EQ(jobs[1].CpuTime, "00:00:01");
    // 15080 is the first PID on the S line, so it is this session.
    EXPECT_EQ(jobs[2].Kind, TJobEntry::jkSession);
    // 15090 shares its parent, the S line's second PID, with the session without being the
    // session, and is read as a server.
    EXPECT_EQ(jobs[3].Kind, TJobEntry::jkServer);
    EXPECT_EQ(jobs[3].User, "osk");
    // A ? flag gives Unknown, whatever the parent.
    EXPECT_EQ(jobs[4].Kind, TJobEntry::jkUnknown);
    // Tabs after the flag field stay inside the command line instead of starting new fields.
    EXPECT_EQ(jobs[4].CommandLine, "mumps -direct\targ with\ttab");
    EXPECT_EQ(JobKindText(jobs[2].Kind), QStringLiteral("this session"));
}

// $ZJOBEXAM() of a job waiting in wait^ZLK, called from ZLK+4, holding
// ^ZLOCK(1), with a device of its own open.
const QByteArray kDump =
    "$DEVICE=\"\"\n"
    "$ECODE=\"\"\n"
    "$IO=\"/tmp/w/GTM_JOBEXAM.ZSHOW_DMP_9949_1\"\n"
    "$JOB=9949\n"
    "$ZDIRECTORY=\"/tmp/w/\"\n"
    "$ZINTERRUPT=\"IF $ZJOBEXAM()\"\n"
    "$ZPOSITION=\"wait^ZLK\"\n"
    "$ZYERROR=\"\"\n"
    "abc=\"hello world\"\n"
    "arr(1,\"k\")=\"v\"_$C(1)\n"
    "arr(1,\"a=b\")=\"x=y\"\n"
    "i=1\n"
    "xyz=42\n"
    "/dev/null OPEN \n"
    "/tmp/w/GTM_JOBEXAM.ZSHOW_DMP_9949_1 OPEN RMS \n"
    "0 OPEN RMS STREAM NOWRAP \n"
    "sock OPEN SOCKET TOTAL=1 CURRENT=0 \n"
    "        SOCKET[0]=h1 DESC=5 CONNECTED ACTIVE  NOTRAP  REMOTE=127.0.0.1@5002 \n"
    "MLG:1,MLT:0\n"
    "LOCK ^ZLOCK(1) LEVEL=1\n"
    "GLD:*,REG:*,SET:0,KIL:0,GET:0\n"
    "GLD:/tmp/env/g.gld,REG:DEFAULT,SET:0,KIL:0\n"
    "wait^ZLK    ($ZINTERRUPT) \n"
    "ZLK+4^ZLK:cf602614ff142d2be231ffc1f83e8337\n";

TEST(JobDump, Sections)
{
    // The dump runs in a fixed order: $ specials, locals, devices, the MLG line, LOCK lines, GLD
    // lines and last the stack, and the expectations below follow that order.
    const TJobDump d = ParseJobDump(kDump);
    EXPECT_EQ(d.Pid(), 9949);
    // Special returns the value text as dumped, quotes included; Pid() above comes from the $JOB
    // line.
    EXPECT_EQ(d.Special("$ZINTERRUPT"), "\"IF $ZJOBEXAM()\"");
    // Only the five lines between the specials and the first device are variables.
    ASSERT_EQ(d.Variables.size(), 5);
    EXPECT_EQ(d.Variables[0].Name, "abc");
    EXPECT_EQ(d.Variables[0].Node, "");
    EXPECT_EQ(d.Variables[0].Value, "\"hello world\"");
    EXPECT_EQ(d.Variables[1].Name, "arr");
    EXPECT_EQ(d.Variables[1].Node, "(1,\"k\")");
    EXPECT_EQ(d.Variables[1].Value, "\"v\"_$C(1)");
    // The = inside the quoted subscript does not split the line: Node ends at the closing
    // parenthesis and Value is what follows the next =.
    EXPECT_EQ(d.Variables[2].Node, "(1,\"a=b\")");
    EXPECT_EQ(d.Variables[2].Value, "\"x=y\"");
    EXPECT_EQ(d.Variables[4].Value, "42");
    // The dump's own file is not one of the job's devices.
    ASSERT_EQ(d.Devices.size(), 3);
    // Trailing blanks are trimmed from device lines.
    EXPECT_EQ(d.Devices[0], "/dev/null OPEN");
    // The indented SOCKET line continues the sock device and is folded into that entry instead of
    // being counted as a device.
    EXPECT_TRUE(d.Devices[2].startsWith("sock OPEN SOCKET"));
    EXPECT_TRUE(d.Devices[2].contains("REMOTE=127.0.0.1@5002"));
    // Only the LOCK lines that follow the MLG line are kept; the MLG and GLD lines themselves are
    // not.
    EXPECT_EQ(d.Locks, QList<QByteArray>{"LOCK ^ZLOCK(1) LEVEL=1"});
    ASSERT_EQ(d.Stack.size(), 2);
    // Place() is the place of the first stack line, the frame the job is in.
    EXPECT_EQ(d.Place(), "wait^ZLK");
    // A parenthesized note after the place goes to Note, trimmed.
    EXPECT_EQ(d.Stack[0].Note, "($ZINTERRUPT)");
    // The text after the colon is dropped from Place, and ZLK+4 splits into label ZLK, offset 4
    // and routine ZLK.
    EXPECT_EQ(d.Stack[1].Place, "ZLK+4^ZLK");
    EXPECT_EQ(d.Stack[1].Label, "ZLK");
    EXPECT_EQ(d.Stack[1].Offset, 4);
    EXPECT_EQ(d.Stack[1].Routine, "ZLK");
}

TEST(JobDump, NoLocalsNoLocksAndAnEmptyDump)
{
    // The only device is the one named by $IO, so no device is left, and MLG:0 with no LOCK line
    // gives no locks.
    const TJobDump d = ParseJobDump("$IO=\"/w/d\"\n$JOB=5\n/w/d OPEN RMS \nMLG:0,MLT:0\nGLD:*,REG:*\n"
                                    "+3^%ZX    ($ZINTERRUPT) \n");
    EXPECT_TRUE(d.Variables.isEmpty());
    EXPECT_TRUE(d.Devices.isEmpty());
    EXPECT_TRUE(d.Locks.isEmpty());
    ASSERT_EQ(d.Stack.size(), 1);
    // A frame that starts with + has an empty label and the offset after the plus.
    EXPECT_EQ(d.Stack[0].Label, "");
    EXPECT_EQ(d.Stack[0].Offset, 3);
    EXPECT_EQ(d.Stack[0].Routine, "%ZX");
    // Empty input gives PID 0 and no frames rather than failing.
    EXPECT_EQ(ParseJobDump("").Pid(), 0);
    EXPECT_TRUE(ParseJobDump("").Stack.isEmpty());
}

TEST(JobDump, ADumpSentAsItsStartAndItsEndLosesOnlyTheBrokenLines)
{
    // The marker line cuts v(2)'s value, so both its start and the line after the marker are
    // broken; v(1) and v(9) around them are whole.
    const QByteArray sent = "$JOB=7\nv(1)=\"aaaa\"\nv(2)=\"aa\n-OSK-CUT-\naaa\"\nv(9)=\"a\"\nMLG:1,MLT:0\n"
                            "LOCK ^L LEVEL=1\nGLD:*,REG:*\nx+1^Y\n";
    const TJobDump d = ParseJobDump(sent);
    // Only the two whole variables survive, and the sections after the cut are still read.
    ASSERT_EQ(d.Variables.size(), 2);
    EXPECT_EQ(d.Variables[0].Node, "(1)");
    EXPECT_EQ(d.Variables[1].Node, "(9)");
    EXPECT_EQ(d.Locks, QList<QByteArray>{"LOCK ^L LEVEL=1"});
    EXPECT_EQ(d.Place(), "x+1^Y");
}

TEST(JobDump, FramesOutsideRoutines)
{
    // A frame without ^ keeps its trimmed text as Place and has no routine.
    const TJobFrame callIn = ParseJobFrame("    (Call-In Level Entry)");
    EXPECT_TRUE(callIn.Routine.isEmpty());
    EXPECT_EQ(callIn.Place, "(Call-In Level Entry)");
    // A label with no offset gives Offset 0, and the colon suffix is dropped from Place.
    const TJobFrame label = ParseJobFrame("EN^DEMO:0123abcd");
    EXPECT_EQ(label.Place, "EN^DEMO");
    EXPECT_EQ(label.Label, "EN");
    EXPECT_EQ(label.Offset, 0);
}

}  // namespace
