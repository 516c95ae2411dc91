/*
 * Each job operation builds its M text with JobMText, runs it through ExecuteCollected so every
 * output chunk is gathered, and then has RaiseReported read the first line for %oskjob's "-OSK-"
 * markers before the rest goes to the jobtext parsers. RaiseReported turns each known marker into
 * an EJobError, with a reason code for the cases callers tell apart (gone, not a GT.M process),
 * and lets any other output pass back to the caller's own checks. ProcessIdOf stands apart: it
 * only reads a pid the user typed.
 */
#include "jobs/jobqueries.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"

namespace {

// The whole output a request sends as value chunks (Execute alone returns
// only the last chunk). The session's chunk handler is put back afterwards.
QByteArray ExecuteCollected(TOskConnect &session, const QByteArray &command)
{
    QByteArray output;
    // The guard puts the previous chunk handler back in its destructor, so it is restored even
    // when Execute throws; the lambda holds output by reference and must not outlive this call.
    struct Restore {
        TOskConnect &s;
        TOskConnect::TMConnectGroupRead previous;
        ~Restore() { s.OnGroupRead = previous; }
    } restore{session, session.OnGroupRead};
    // Every chunk is appended in arrival order; the bool argument is left untouched.
    session.OnGroupRead = [&output](TOskConnect &, const QByteArray &chunk, bool &) { output += chunk; };
    session.Execute(command);
    return output;
}

// The first line of a tool's output and the rest.
QByteArray FirstLine(const QByteArray &text, QByteArray *rest = nullptr)
{
    // Without an LF the whole text is the first line and the rest is empty.
    const qsizetype lf = text.indexOf('\n');
    if (rest)
        *rest = lf < 0 ? QByteArray() : text.mid(lf + 1);
    return lf < 0 ? text : text.left(lf);
}

QString Local(const QByteArray &bytes) { return QString::fromLocal8Bit(bytes).trimmed(); }

// Raises the message for %oskjob's "-OSK-" first lines; returns otherwise.
void RaiseReported(const QByteArray &output, qint64 pid)
{
    QByteArray rest;
    const QByteArray first = FirstLine(output, &rest);
    const QString process = QString::number(pid);
    // 13 is the length of "-OSK-NO-TOOL-", so mid(13) is the text after the marker; single quotes
    // are removed from it for the message.
    if (first.startsWith("-OSK-NO-TOOL-"))
        throw EJobError(QStringLiteral("GT.M's tool is not where gtm_dist says it is: %1")
                            .arg(Local(first.mid(13)).remove(QLatin1Char('\''))));
    if (first == "-OSK-GONE-")
        throw EJobError(QStringLiteral("There is no process %1 (any more).").arg(process), EJobError::jeGone);
    if (first == "-OSK-NOT-GTM-")
        throw EJobError(QStringLiteral("Process %1 is not a GT.M process.").arg(process), EJobError::jeNotGtm);
    if (first == "-OSK-OWN-")
        throw EJobError(QStringLiteral("Process %1 is this session's own server job; it is not stopped.").arg(process));
    if (first == "-OSK-DENIED-")
        throw EJobError(QStringLiteral("The system does not let the server's user look into process %1.").arg(process));
    // Only this marker keeps the rest of the output, as the reason given for the failed interrupt.
    if (first == "-OSK-INTRPT-")
        throw EJobError(QStringLiteral("Process %1 could not be interrupted: %2").arg(process, Local(rest)));
}

}  // namespace

namespace JobMText {

QByteArray ReadLocks() { return "d locks^%oskjob"; }

// The reference goes in as one M string argument built by QuoteMString; ClearLock below checks it
// with IsLockReference before this text is built.
QByteArray ClearLock(const QByteArray &reference) { return "d clear^%oskjob(" + QuoteMString(reference) + ")"; }

QByteArray ReadJobs() { return "d jobs^%oskjob"; }

QByteArray SnapshotJob(qint64 pid, int seconds)
{
    // Pid 123 and 10 seconds give "d snap^%oskjob(123,10)".
    return "d snap^%oskjob(" + QByteArray::number(pid) + "," + QByteArray::number(seconds) + ")";
}

QByteArray StopJob(qint64 pid) { return "d stop^%oskjob(" + QByteArray::number(pid) + ")"; }

}  // namespace JobMText

// 0 stands for no process here, since a lock request names none.
QList<TLockEntry> ReadLocks(TOskConnect &session)
{
    const QByteArray output = ExecuteCollected(session, JobMText::ReadLocks());
    RaiseReported(output, 0);
    return ParseLockList(output);
}

void ClearLock(TOskConnect &session, const QByteArray &reference)
{
    QString why;
    // The check runs before anything is sent, so a refused reference never reaches the server.
    if (!IsLockReference(reference, &why))
        throw EJobError(QStringLiteral("%1 is not a lock reference lke takes: %2.").arg(Local(reference), why));
    const QByteArray output = ExecuteCollected(session, JobMText::ClearLock(reference));
    RaiseReported(output, 0);
    // The outcome is read from lke's own text; Failed leaves the switch and reaches the general
    // message, which carries lke's output.
    switch (LockClearOutcome(output)) {
    case TLockClearOutcome::Cleared:
        return;
    case TLockClearOutcome::NoSuchLock:
        throw EJobError(QStringLiteral("There is no lock %1.").arg(Local(reference)), EJobError::jeNoSuchLock);
    case TLockClearOutcome::Failed:
        break;
    }
    throw EJobError(QStringLiteral("lke did not clear %1: %2").arg(Local(reference), Local(output)));
}

QList<TJobEntry> ReadJobs(TOskConnect &session)
{
    // The output goes straight to ParseJobList without a RaiseReported check.
    return ParseJobList(ExecuteCollected(session, JobMText::ReadJobs()));
}

TJobSnapshot SnapshotJob(TOskConnect &session, qint64 pid, int seconds)
{
    if (pid <= 0)
        throw EJobError(QStringLiteral("A process id is a number above 0."));
    const QByteArray output = ExecuteCollected(session, JobMText::SnapshotJob(pid, seconds));
    // Once the markers are checked, the first line must be "-OSK-DUMP-", the file and the size,
    // separated by tabs; everything after it is the dump.
    RaiseReported(output, pid);
    QByteArray dump;
    const QByteArray first = FirstLine(output, &dump);
    if (first == "-OSK-TIMEOUT-")
        throw EJobError(QStringLiteral("Process %1 wrote no dump within %2 seconds. Its $ZINTERRUPT may not be the "
                                       "default \"IF $ZJOBEXAM()\", or it is not running M code now (waiting in "
                                       "a call-out, or stopped).")
                            .arg(pid)
                            .arg(seconds),
                        EJobError::jeTimeout);
    const QList<QByteArray> head = first.split('\t');
    // Only the first 2000 bytes of unexpected output go into the message.
    if (head.size() != 3 || head[0] != "-OSK-DUMP-")
        throw EJobError(QStringLiteral("The snapshot of process %1 failed: %2").arg(pid).arg(Local(output.left(2000))));
    TJobSnapshot snapshot;
    snapshot.File = head[1];
    // Trimmed before conversion; a size that does not convert becomes 0.
    snapshot.Size = head[2].trimmed().toLongLong();
    snapshot.Dump = ParseJobDump(dump);
    // The file's name carries the pid; what it says must agree.
    if (snapshot.Dump.Pid() != pid)
        throw EJobError(QStringLiteral("The dump %1 was not written by process %2; it is not shown.")
                            .arg(Local(snapshot.File))
                            .arg(pid));
    return snapshot;
}

void StopJob(TOskConnect &session, qint64 pid)
{
    if (pid <= 0)
        throw EJobError(QStringLiteral("A process id is a number above 0."));
    // The session's own job is refused here, with the same message as the "-OSK-OWN-" marker,
    // before any request is sent.
    if (pid == session.SessionId().toLongLong())
        RaiseReported("-OSK-OWN-", pid);
    const QByteArray output = ExecuteCollected(session, JobMText::StopJob(pid));
    RaiseReported(output, pid);
    // A "-OSK-STOPPED-" anywhere in the output counts as stopped, not only on the first line.
    if (output.contains("-OSK-STOPPED-"))
        return;
    // The marker is removed from the text shown. The "still runs" message needs both the marker
    // and GT.M's "STOP issued" text.
    QByteArray said = output;
    said.replace("-OSK-RUNNING-", "");
    if (output.contains("-OSK-RUNNING-") && output.contains("STOP issued"))
        throw EJobError(QStringLiteral("Process %1 was asked to stop but still runs after 10 seconds.").arg(pid));
    throw EJobError(QStringLiteral("Process %1 was not stopped: %2").arg(pid).arg(Local(said)));
}

// At most 10 digits, so toLongLong cannot overflow. "0042" gives 42. "+5", "5 6" and "" give 0,
// and so does "0" itself, which callers read as no pid.
qint64 ProcessIdOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return t.toLongLong();
}
