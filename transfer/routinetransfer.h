#pragma once
// Routine import from a routine transfer file into a server directory (with an
// optional compile), and routine export from the server into such a file.

#include "transfer/core/routinefile.h"
#include "transfer/globaltransfer.h"
#include "transfer/transferprogress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <functional>

class QIODevice;
class TOskConnect;

// The routines a file offers, in file order: names that pass the routine-name
// rule, and those that fail it (each reported once, never imported).
struct TRoutineListing {
    QList<QByteArray> Names;
    QList<QByteArray> Invalid;
};
TRoutineListing ListRoutineFile(QIODevice &file);

enum class TOverwrite { All, None, Ask };
enum class TOverwriteAnswer { Yes, No, Cancel };

struct TRoutineImportOptions {
    QByteArray Directory;        // server directory, a path ending with "/"
    QList<QByteArray> Selected;  // the checked names, in list order
    TOverwrite Overwrite = TOverwrite::All;
    // Asked for an existing routine with TOverwrite::Ask; without it, No.
    std::function<TOverwriteAnswer(const QByteArray &name)> Ask;
    bool Compile = true;
    // Called with each memo text as it is added (the result keeps them too).
    std::function<void(const QByteArray &text)> OnMemo;
    // Called with each routine once its file is written (also when a later
    // one fails and the import throws).
    std::function<void(const QByteArray &name)> OnWritten;
};

struct TRoutineImportResult {
    // What the import adds to its result memo, in order: compiler output,
    // "Routine X compiled successfully.", then "All done." or "Routine
    // import interrupted.". Text in the server's encoding.
    QList<QByteArray> Memo;
    QList<QByteArray> Written;   // routines written, in file order
    QList<QByteArray> Skipped;   // selected routines left as they were on the server (Overwrite)
    QList<QByteArray> Compiled;  // routines compiled without output
    QList<QByteArray> Failed;    // routines whose compile gave output (an error) or failed
    bool Interrupted = false;
    qint64 Requests = 0;
};

// Writes every selected INT entry of the file as <Directory><name>.m (a
// leading "%" as "_"), minding existing routines as Overwrite says, then
// compiles every selected routine when Compile is set (also one not written
// because it existed). Cancel stops before the next routine or compile step
// with "Routine import interrupted."; routines written stay written. Throws
// ETransferError for a bad directory, server errors as session exceptions.
TRoutineImportResult ImportRoutines(TOskConnect &session, QIODevice &file, const TRoutineImportOptions &options,
                                    const TTransferProgress &progress = {});

// Compiles <dir><file>.m on the server and links it from there; returns the
// compiler's output (empty when it compiled cleanly).
QByteArray CompileRoutineFile(TOskConnect &session, const QByteArray &dir, const QByteArray &name);

// Reads one routine: its lines and its file's modification stamp (left as
// it was when the stamp cannot be read). False when the routine is missing.
using TRoutineTextReader =
    std::function<bool(const QByteArray &name, const QByteArray &type, QByteArray &stamp, QList<QByteArray> &lines)>;

// Reads routines from their source files on the server (the directory %RSEL
// finds for the name); the stamp is left as it was.
TRoutineTextReader ServerRoutineReader(TOskConnect &session);

struct TRoutineExportOptions {
    TRoutineFormat Format = TRoutineFormat::Ansi;
    QByteArray Header;     // as typed, in the server's encoding
    QByteArray NameSpace;  // for the Caché default header
    QDateTime Now = QDateTime::currentDateTime();
};

// Writes the header lines of the flavour, then one entry per selection entry
// ("NAME" or "NAME.TYPE"; empty ones skipped) read with `read`, then the
// three closing empty lines. Cancel stops before the next routine and leaves
// the file after the last complete entry. A routine `read` cannot find
// throws ETransferError naming it.
TTransferResult ExportRoutines(TOskConnect &session, QIODevice &file, const QList<QByteArray> &selection,
                               const TRoutineExportOptions &options, const TRoutineTextReader &read,
                               const TTransferProgress &progress = {});

// The routine names of the server that a list mask selects ("A*,B?", a
// ".TYPE" suffix ignored), each once.
QList<QByteArray> ListServerRoutines(TOskConnect &session, const QByteArray &mask);
