#pragma once
// oskre's start at a place of a routine, as the global editor's Jobs window
// asks for it from a job's stack:
//
//   oskre --goto LABEL+N^ROUTINE          open the routine at that line
//   oskre --debug-from LABEL+N^ROUTINE    the same, a breakpoint mark on the
//                                         line, and the Debug dialog with the
//                                         line's entry (D LABEL^ROUTINE)
//
// The options are taken out of the arguments before the program's own
// command line is read.

#include <QByteArray>
#include <QString>

struct TStartPlace {
    QByteArray Place;   // empty: none given
    bool Debug = false;
    QString Error;      // a usage error to report (exit status 2)
};

// Removes --goto PLACE and --debug-from PLACE (also --opt=PLACE) from
// argv/argc and returns the last one given. A place must pass
// ParseDebugPosition.
TStartPlace TakeStartPlace(int &argc, char **argv);

// The lines --help shows for the two options.
QString StartPlaceHelp();
