// oskge, the global editor: the connection chooser first (or the profile
// given with --profile), then the window.

#include "global-editor/globaleditorwindow.h"
#include "session/ui/programoptions.h"
#include "session/ui/serverwaitform.h"

#include <QApplication>
#include <QIcon>

// Starts the global editor. Help and usage errors are handled from the raw argc and argv before
// the QApplication exists, and the options are parsed once it does. The window then starts its
// session with the chosen profile; when StartSession returns false, the program ends with 0 and
// the window is never shown.
int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Oskel Global Editor"));
    QApplication::setApplicationVersion(QStringLiteral(OSK_VERSION));
    const QString description =
        QStringLiteral("Browses and edits the globals of a GT.M server running the Oskel session server.");
    ExitOnHelpOrUsageError(argc, argv, description);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/oskge/oskge.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("oskge"));
    const TProgramOptions options = ParseProgramOptions(description);
    TGlobalEditorWindow form;
    InstallServerWaitWindow();
    if (!form.StartSession(options.Profile))
        return 0;
    form.show();
    return app.exec();
}
