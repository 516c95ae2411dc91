// oskge, the global editor: the connection chooser first, then the window.

#include "global-editor/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oskel Global Editor"));
    InstallServerWaitWindow();
    TForm1 form;
    if (!form.StartSession())
        return 0;
    form.show();
    return app.exec();
}
