#pragma once
// The locks and jobs of a GT.M environment as the server's tools print
// them, read without a session or a widget: the lock list of `lke show
// -all -wait`, lke's answer to a clear, the job list %oskjob sends, and the
// ZSHOW "*" dump a job writes when it is interrupted ($ZJOBEXAM). Also the
// rule a lock reference must pass before it is given to lke.
//
// All text is in the server's encoding (bytes); callers convert for display.

#include <QByteArray>
#include <QList>
#include <QString>

// One lock of `lke show`: the region it is in, the reference as lke prints
// it, the owner and whether that process exists, the processes waiting.
struct TLockEntry {
    QByteArray Region;
    QByteArray Reference;
    qint64 Pid = 0;
    bool Alive = false;
    QList<qint64> Waiters;
    bool operator==(const TLockEntry &) const = default;
};

// The locks of `lke show -all -wait` output, in its order. Lines that are
// neither a region, a lock nor a waiter (lke's %GTM-I messages) are left out;
// a reference too long for one line (the owner on the next) is joined.
QList<TLockEntry> ParseLockList(const QByteArray &lkeOutput);

// Whether `reference` is a lock reference as lke prints one and takes back
// in -lock=: an optional "^", a name of at most 31 characters ("%" or a
// letter first), and optionally 1 to 31 subscripts in parentheses, each a
// number or a string written as "..." parts (quotes doubled) and $C(n,...)
// parts joined by "_". No control character, at most 1,000 bytes. lke cuts
// long references when it prints them; those do not pass. `why` (optional)
// gets the reason of a refusal.
bool IsLockReference(const QByteArray &reference, QString *why = nullptr);

// What lke answered to `clear -exact -lock=REF`.
enum class TLockClearOutcome { Cleared, NoSuchLock, Failed };
TLockClearOutcome LockClearOutcome(const QByteArray &lkeOutput);

// One GT.M process (mumps) of the server's machine.
struct TJobEntry {
    enum TKind {
        jkSession,      // this session's own server job
        jkServer,       // another job of the same session server
        jkEnvironment,  // a process with a database file of the environment open
        jkOther,        // another mumps process
        jkUnknown,      // the system does not show its files
    };
    qint64 Pid = 0;
    qint64 ParentPid = 0;
    QByteArray User;
    QByteArray Started;      // as ps prints it ("Fri Dec 18 03:52:53 2026")
    QByteArray CpuTime;      // [DD-]HH:MM:SS
    QByteArray CommandLine;
    TKind Kind = jkOther;
};

// The job list %oskjob's jobs entry sends: the "S" line (this job, its
// parent) first, then one process a line. The kind of each job follows from
// those two and the process's database flag.
QList<TJobEntry> ParseJobList(const QByteArray &text);
// "this session", "server", "environment", "other", "not shown".
QString JobKindText(TJobEntry::TKind kind);

// One frame of a job's stack: the place (LABEL+N^ROUTINE, its checksum
// dropped) and what GT.M notes beside it ("($ZINTERRUPT)").
struct TJobFrame {
    QByteArray Place;
    QByteArray Label;
    int Offset = 0;
    QByteArray Routine;      // empty when the frame is not in a routine
    QByteArray Note;
};

// A local variable of the dump as ZWRITE writes it: Name is the variable's
// name, Node the subscripts with their parentheses (empty for the top), Value
// the value as an M literal.
struct TJobVariable {
    QByteArray Name;
    QByteArray Node;
    QByteArray Value;
};

// What a job's ZSHOW "*" dump says, section by section: the intrinsic
// special variables, the local variables, the devices, the locks it holds
// (ZSHOW "L" lines), and the stack, innermost frame first.
struct TJobDump {
    QList<QPair<QByteArray, QByteArray>> Specials;   // "$JOB", "12345"
    QList<TJobVariable> Variables;
    QList<QByteArray> Devices;
    QList<QByteArray> Locks;
    QList<TJobFrame> Stack;
    // The value of special variable `name` ("$JOB"), as written (quoted
    // strings keep their quotes); empty when absent.
    QByteArray Special(const QByteArray &name) const;
    // The process that wrote the dump ($JOB), 0 when not given.
    qint64 Pid() const;
    // The place the job was at: its innermost frame.
    QByteArray Place() const { return Stack.isEmpty() ? QByteArray() : Stack.first().Place; }
};

// Reads a dump. The device the dump itself was written to ($IO) is left out
// of the devices. A dump sent as its start and its end, with the line
// "-OSK-CUT-" between, is read without the lines the cut broke.
TJobDump ParseJobDump(const QByteArray &dump);

// A frame line of ZSHOW "S" ("wait^ZLK    ($ZINTERRUPT)",
// "ZLK+4^ZLK:cf60..."), as ParseJobDump reads it.
TJobFrame ParseJobFrame(const QByteArray &line);
