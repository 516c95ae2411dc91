/*
 * Scans the program's arguments once, takes out the --goto and --debug-from options together with
 * their places, and moves the remaining arguments to the front of argv, so the program's own
 * parser never sees them. The last valid place given wins; once a usage error is set, later
 * options are still removed but no longer parsed.
 */
#include "routine-editor/startplace.h"

#include "debugger/debugtext.h"

#include <cstring>

TStartPlace TakeStartPlace(int &argc, char **argv)
{
    TStartPlace start;
    // out is the next free slot; argv[0], the program name, stays where it is.
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        bool debug = false;
        QByteArray value;
        bool taken = false;
        for (const char *name : {"--goto", "--debug-from"}) {
            const QByteArray option = name;
            if (a == option) {
                if (i + 1 >= argc) {
                    start.Error = QStringLiteral("%1 needs a place (LABEL+N^ROUTINE)").arg(QString::fromLatin1(option));
                    value.clear();
                } else {
                    // The next argument is taken as the place whatever it is, even "--" or another
                    // option.
                    value = argv[++i];
                }
                taken = true;
            } else if (a.startsWith(option + '=')) {
                value = a.mid(option.size() + 1);
                taken = true;
            }
            if (taken) {
                debug = option == "--debug-from";
                break;
            }
        }
        // "--" and everything after it are kept as they stand, "--" included, and no option is
        // looked for there.
        if (a == "--") {
            // The rest are routines.
            while (i < argc)
                argv[out++] = argv[i++];
            break;
        }
        if (!taken) {
            argv[out++] = argv[i];
            continue;
        }
        if (!start.Error.isEmpty())
            continue;
        TDebugPosition position;
        if (!ParseDebugPosition(value, position)) {
            start.Error = QStringLiteral("\"%1\" is not a place (LABEL+N^ROUTINE)").arg(QString::fromLocal8Bit(value));
            continue;
        }
        start.Place = value;
        start.Debug = debug;
    }
    argc = out;
    // Relies on argv[argc] existing, as in main's argv, whose end is marked by a null pointer.
    argv[argc] = nullptr;
    return start;
}

QString StartPlaceHelp()
{
    return QStringLiteral("\n\n--goto PLACE opens the routine of PLACE (LABEL+N^ROUTINE) at that line; "
                          "--debug-from PLACE also puts a breakpoint mark on the line and opens the Debug "
                          "dialog with the line's entry.");
}
