#include "session/ui/helpdocument.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

QString HelpDocumentPath(const QString &programDir)
{
    const QDir dir(QDir(programDir).absolutePath());
    const QStringList candidates{
        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../doc/osktools.pdf"))),
        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/doc/oskel/osktools.pdf"))),
    };
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return candidates.first();
}

bool OpenHelpDocument()
{
    const QString path = HelpDocumentPath(QCoreApplication::applicationDirPath());
    if (!QFileInfo::exists(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
