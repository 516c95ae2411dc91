// oskge, the global editor: the connection chooser first, then the window.

#include "global-editor/globaleditorwindow.h"
#include "session/ui/serverwaitform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oskel Global Editor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/oskge/oskge.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("oskge"));
    TGlobalEditorWindow form;
    InstallServerWaitWindow();
    if (!form.StartSession())
        return 0;
    form.show();
    return app.exec();
}
