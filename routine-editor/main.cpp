// oskre: the routine editor.
//
//   oskre [--profile NAME] [ROUTINE...]
//
// --profile connects with a stored profile instead of asking with the
// connection chooser; the routines are opened once connected. Any argument
// suppresses the welcome dialog.

#include "routine-editor/editoricons.h"
#include "routine-editor/mainform.h"
#include "routine-editor/startplace.h"
#include "session/ui/messages.h"
#include "session/ui/programoptions.h"
#include "session/ui/serverwaitform.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    const TStartPlace startPlace = TakeStartPlace(argc, argv);
    QApplication::setApplicationName(QStringLiteral("oskre"));
    QApplication::setApplicationVersion(QStringLiteral(OSK_VERSION));
    const QString description =
        QStringLiteral("Edits, compiles and debugs the M routines of a GT.M server running the Oskel session server.")
        + StartPlaceHelp();
    const QString positional = QStringLiteral("ROUTINE");
    const QString positionalHelp = QStringLiteral("Routines to open once connected.");
    ExitOnHelpOrUsageError(argc, argv, description, positional, positionalHelp);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromLatin1(kRoutineEditorTitle));
    RegisterEditorResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/oskre/oskre.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("oskre"));
    const TProgramOptions options = ParseProgramOptions(description, positional, positionalHelp);
    if (!startPlace.Error.isEmpty()) {
        std::fputs(("oskre: " + startPlace.Error + "\n").toLocal8Bit().constData(), stderr);
        return 2;
    }
    InstallServerWaitWindow();
    try {
        // A start place counts as an argument: no welcome dialog.
        TMainForm form(app.arguments().mid(1) + (startPlace.Place.isEmpty() ? QStringList()
                                                 : QStringList{QString::fromLatin1(startPlace.Place)}));
        form.StartAtPlace(startPlace.Place, startPlace.Debug);
        TConnection profile;
        if (FindStartProfile(options.Profile, profile))
            form.SetStartProfile(profile);
        form.OpenAtStart(options.Positional);
        form.show();
        return app.exec();
    } catch (const std::exception &e) {
        ShowException(e);
        return 1;
    }
}
