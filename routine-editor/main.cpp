// oskre: the routine editor.

#include "routine-editor/mainform.h"
#include "session/ui/messages.h"
#include "session/ui/serverwaitform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("oskre"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kRoutineEditorTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/oskre/oskre.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("oskre"));
    InstallServerWaitWindow();
    try {
        TMainForm form(app.arguments().mid(1));
        form.show();
        return app.exec();
    } catch (const std::exception &e) {
        ShowException(e);
        return 1;
    }
}
