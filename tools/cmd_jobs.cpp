// The locks and jobs of the server's environment:
//   osk locks                 one lock a line: REGION TAB REFERENCE TAB PID TAB alive|gone
//   osk lock-clear REF        clear one lock (exit 1 when there is no such lock)
//   osk jobs                  one GT.M process a line
//   osk job-snapshot PID      the job's stack, variables, locks and devices, without stopping it
//   osk job-stop PID          end a job as mupip stop does

#include "tools/oskcommand.h"

#include "jobs/jobqueries.h"
#include "session/oskconnect.h"
#include "session/textconv.h"

#include <cstdio>

namespace {

void Write(const QByteArray &bytes)
{
    // Writes the bytes as they are, with no newline added and no flush; a write failure only shows
    // later, through the stream's error flag that Finish checks.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

int Usage(const char *synopsis)
{
    // The synopsis given by each caller is the same text its registrar below shows.
    std::fprintf(stderr, "usage: osk %s\n", synopsis);
    return kExitUsage;
}

int Failed(const EJobError &e)
{
    // The error's own message is printed alone, with no "osk:" prefix.
    std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
    return kExitFailed;
}

// A failed write anywhere in a listing sets stdout's error flag, so a command that printed only
// part of its output still ends with kExitFailed, not kExitDone.
int Finish() { return std::ferror(stdout) ? kExitFailed : kExitDone; }

qint64 PidArgument(const QString &text)
{
    // ProcessIdOf gives zero or less for text that is not a process id; callers check for this and
    // return kExitUsage, so the message here is the only one printed.
    const qint64 pid = ProcessIdOf(text);
    if (pid <= 0)
        std::fprintf(stderr, "osk: \"%s\" is not a process id (digits only)\n", text.toLocal8Bit().constData());
    return pid;
}

int RunLocks(OskContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return Usage("locks");
    try {
        // Region and reference are turned from the server's encoding into the local one; the pid
        // and the alive/gone word are ASCII and need no conversion.
        for (const TLockEntry &lock : ReadLocks(ctx.session()))
            Write(ServerToLocal(lock.Region) + '\t' + ServerToLocal(lock.Reference) + '\t'
                  + QByteArray::number(lock.Pid) + '\t' + (lock.Alive ? "alive" : "gone") + '\n');
    } catch (const EJobError &e) {
        return Failed(e);
    }
    return Finish();
}

int RunLockClear(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return Usage("lock-clear REF");
    try {
        // The argument comes in as UTF-8 and is turned into the server's encoding, the reverse of
        // what "osk locks" does when it prints REFERENCE.
        ClearLock(ctx.session(), LocalToServer(args[0].toUtf8()));
    } catch (const EJobError &e) {
        return Failed(e);
    }
    // Nothing is printed, so there is no stdout error to check.
    return kExitDone;
}

int RunJobs(OskContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return Usage("jobs");
    // ReadJobs is called outside any try, so anything it throws goes up to the caller instead of
    // becoming kExitFailed here.
    for (const TJobEntry &job : ReadJobs(ctx.session()))
        Write(QByteArray::number(job.Pid) + '\t' + ServerToLocal(job.User) + '\t' + job.Started + '\t' + job.CpuTime
              + '\t' + JobKindText(job.Kind).toUtf8() + '\t' + ServerToLocal(job.CommandLine) + '\n');
    return Finish();
}

int RunJobSnapshot(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return Usage("job-snapshot PID");
    const qint64 pid = PidArgument(args[0]);
    if (pid <= 0)
        return kExitUsage;
    TJobSnapshot snapshot;
    try {
        // The snapshot is taken before anything is printed, so a failure leaves stdout empty.
        snapshot = SnapshotJob(ctx.session(), pid);
    } catch (const EJobError &e) {
        return Failed(e);
    }
    const TJobDump &d = snapshot.Dump;
    // The whole report is built in memory and written once, after the section for every part of
    // the dump has been added.
    QByteArray text = "Process " + QByteArray::number(pid) + " at " + ServerToLocal(d.Place()) + "\n\nStack:\n";
    for (const TJobFrame &frame : d.Stack)
        text += "  " + ServerToLocal(frame.Place) + (frame.Note.isEmpty() ? QByteArray() : "  " + frame.Note) + '\n';
    text += "\nVariables:\n";
    for (const TJobVariable &v : d.Variables)
        text += "  " + ServerToLocal(v.Name + v.Node + '=' + v.Value) + '\n';
    text += "\nLocks:\n";
    for (const QByteArray &lock : d.Locks)
        text += "  " + ServerToLocal(lock) + '\n';
    text += "\nDevices:\n";
    // A device entry can span several lines; each following line is indented to stay under its
    // heading.
    for (const QByteArray &device : d.Devices)
        text += "  " + ServerToLocal(device).replace('\n', "\n  ") + '\n';
    // Size is the dump's full length; when it is greater than kSnapshotBytes, the note says that
    // variables from its middle were left out.
    if (snapshot.Size > kSnapshotBytes)
        text += "\n(the dump had " + QByteArray::number(snapshot.Size)
                + " bytes: variables from its middle are left out)\n";
    Write(text);
    return Finish();
}

int RunJobStop(OskContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return Usage("job-stop PID");
    const qint64 pid = PidArgument(args[0]);
    if (pid <= 0)
        return kExitUsage;
    try {
        // StopJob reports failure only by throwing EJobError; a normal return means the stop is
        // done.
        StopJob(ctx.session(), pid);
    } catch (const EJobError &e) {
        return Failed(e);
    }
    return kExitDone;
}

// Each registrar pairs a command name and synopsis with its Run function, followed by the help
// text and an example.
const OskCommandRegistrar locksCommand{OskCommand{
    "locks", "locks",
    "list the M locks of the environment's regions, one a line: REGION, REFERENCE, the owner's PID and "
    "whether it is alive or gone, separated by TABs",
    RunLocks,
    "Example:\n"
    "  osk locks"}};
const OskCommandRegistrar lockClearCommand{OskCommand{
    "lock-clear", "lock-clear REF",
    "clear the one lock REF as \"osk locks\" shows it (lke clear -exact; descendants are kept); "
    "exit 1 when there is no such lock",
    RunLockClear,
    "Example:\n"
    "  osk lock-clear '^ACCOUNT(42)'"}};
const OskCommandRegistrar jobsCommand{OskCommand{
    "jobs", "jobs",
    "list the GT.M processes the server's user may see, one a line: PID, USER, START, CPU TIME, KIND "
    "(this session, server, environment, other) and the command line, separated by TABs",
    RunJobs,
    "Example:\n"
    "  osk jobs"}};
const OskCommandRegistrar jobSnapshotCommand{OskCommand{
    "job-snapshot", "job-snapshot PID",
    "make GT.M job PID dump its state without stopping it (mupip intrpt; the job's default $ZINTERRUPT "
    "runs $ZJOBEXAM()), then print its stack, variables, locks and devices; the dump is removed",
    RunJobSnapshot,
    "Example:\n"
    "  osk job-snapshot 12345"}};
const OskCommandRegistrar jobStopCommand{OskCommand{
    "job-stop", "job-stop PID",
    "end GT.M job PID as mupip stop does and wait until it has gone (never the session's own job)",
    RunJobStop,
    "Example:\n"
    "  osk job-stop 12345"}};

}  // namespace
