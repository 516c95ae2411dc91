#pragma once
// The locks and jobs of the server's environment through a session: each
// call is one request to %oskjob (server/routines/_oskjob.m), whose M texts
// are built here and nowhere else. Failures the user must read (a process
// that is gone, one that is no GT.M process, lke missing, a job that does not
// answer) raise EJobError with the message to show; the session's own
// errors pass through.

#include "jobs/jobtext.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

class TOskConnect;

class EJobError : public std::runtime_error {
public:
    enum TReason { jeFailed, jeNoSuchLock, jeGone, jeNotGtm, jeTimeout };
    EJobError(const QString &message, TReason reason = jeFailed)
        : std::runtime_error(message.toStdString()), Reason(reason) {}
    QString Message() const { return QString::fromStdString(what()); }
    TReason Reason;
};

namespace JobMText {
// Each sends its tool's output as value chunks of the running Execute.
QByteArray ReadLocks();                                  // lke show -all -wait
QByteArray ClearLock(const QByteArray &reference);       // lke clear -exact (checked reference only)
QByteArray ReadJobs();
QByteArray SnapshotJob(qint64 pid, int seconds);
QByteArray StopJob(qint64 pid);
}  // namespace JobMText

// Every lock of the environment's regions.
QList<TLockEntry> ReadLocks(TOskConnect &session);
// Clears the one lock `reference` (as lke printed it; it must pass
// IsLockReference). jeNoSuchLock when lke has no such lock.
void ClearLock(TOskConnect &session, const QByteArray &reference);
// The GT.M processes the server's user may see.
QList<TJobEntry> ReadJobs(TOskConnect &session);

// A job's state, dumped by the job itself (mupip intrpt, $ZJOBEXAM) within
// `seconds`, read back and removed on the server.
// The bytes of a dump read in full; of a larger one %oskjob sends only the
// start and the end (the variables in between are left out).
inline constexpr qint64 kSnapshotBytes = 900000;
struct TJobSnapshot {
    QByteArray File;       // where the job wrote the dump (removed since)
    qint64 Size = 0;       // its size
    TJobDump Dump;
};
TJobSnapshot SnapshotJob(TOskConnect &session, qint64 pid, int seconds = 10);

// Ends job `pid` as mupip stop does and waits until it has gone. Refused for
// the session's own job.
void StopJob(TOskConnect &session, qint64 pid);

// A process id typed by the user: digits only, above 0; 0 otherwise.
qint64 ProcessIdOf(const QString &text);
