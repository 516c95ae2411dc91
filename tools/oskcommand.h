#pragma once
// The osk command line: global options, the session it opens, and the table of
// subcommands. Each subcommand lives in its own cmd_*.cpp file and registers
// itself with a static OskCommandRegistrar, so adding one touches no other file.

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TOskConnect;

struct OskGlobalOptions {
    QString server = QStringLiteral("127.0.0.1");
    int port = 5002;
    QString profile;        // --profile NAME: take server, port and encoding from a stored profile
    int timeoutSeconds = 30; // --timeout SECONDS: longest silence of the server; 0 waits without limit
    bool serverGiven = false;
    bool portGiven = false;
    QString ssh;            // --ssh [USER@]HOST[:PORT]: through ssh instead of TCP
    QString remoteCommand;  // --remote-command CMD: what ssh runs there
    QString socket;         // --socket PATH: a local server's Unix socket
};

class OskContext {
public:
    explicit OskContext(OskGlobalOptions options);
    ~OskContext();
    const OskGlobalOptions &options() const { return m_options; }
    // Opens the session on first use. When it cannot be opened it prints
    // "Failed to connect to server \"HOST\"." and the reason to standard
    // error and exits with kExitUnreachable.
    TOskConnect &session();

private:
    OskGlobalOptions m_options;
    std::unique_ptr<TOskConnect> m_session;
};

// Exit statuses of osk.
enum OskExitStatus {
    kExitDone = 0,
    kExitFailed = 1,      // the operation failed: a server error, refused input
    kExitUsage = 2,       // a usage error
    kExitUnreachable = 3, // the server could not be reached, dropped the
                          // connection or stayed silent past the timeout
};

struct OskCommand {
    const char *name;      // "eval"
    const char *synopsis;  // "eval EXPR"
    const char *summary;   // one line for --help
    // Runs the command with its own arguments (after the name). Returns the exit
    // status. Errors thrown out of it are printed to standard error with their
    // message and give exit status 1.
    std::function<int(OskContext &, const QStringList &args)> run;
    const char *details = nullptr;  // more for "osk COMMAND --help", or none
};

void RegisterOskCommand(OskCommand command);

// The file named on a command line, "-" standing for standard input: opened
// for reading. Standard input is read whole into memory so that readers may
// seek back to its start. A file that cannot be opened comes back closed,
// its errorString() saying why.
std::unique_ptr<QIODevice> OpenInputFile(const QString &path);

// True when the file name on a command line means standard output.
inline bool IsStandardStream(const QString &path) { return path == QLatin1String("-"); }

// Manners every command keeps: results go to standard output, errors and
// messages to standard error; "--quiet" silences the messages and progress.
void SetOskQuiet(bool quiet);
bool OskQuiet();
// An informational message ("Exported 3 routine(s) to x.rtn"): to standard
// error, unless --quiet.
void OskInform(const QByteArray &text);
// Whether a progress line is drawn: standard error is a terminal and no
// --quiet was given.
bool OskProgressWanted();
// Whether what goes to the file descriptor `fd` may carry terminal colours:
// it is a terminal, TERM is not "dumb" and NO_COLOR is unset or empty.
bool OskColourWanted(int fd);

// The output of the listing commands: lines of text, or one JSON object a
// line ("--format json").
enum class OskFormat { Text, Json };
// Takes "--format text|json" (or "--format=...") out of a command's
// arguments. Returns false, after saying so on standard error, for another
// value or a missing one.
bool TakeFormatOption(QStringList &args, OskFormat &format);
// Writes `object` to standard output as one compact line of JSON.
void PrintJsonLine(const QJsonObject &object);

struct OskCommandRegistrar {
    explicit OskCommandRegistrar(OskCommand command) { RegisterOskCommand(std::move(command)); }
};
