/*
 * Finds the manual relative to the program and opens it: HelpDocumentPath picks the PDF,
 * HelpMarkdownPath puts manual.md in that PDF's folder, and OpenHelpDocument passes both to
 * ShowManual.
 */
#include "session/ui/helpdocument.h"

#include "session/ui/helpwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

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
    // With neither file present the first candidate is returned, so the Markdown path is still
    // taken from a definite folder.
    return candidates.first();
}

QString HelpMarkdownPath(const QString &programDir)
{
    return QFileInfo(HelpDocumentPath(programDir)).dir().filePath(QStringLiteral("manual.md"));
}

bool OpenHelpDocument()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // Both Viewer and Window count as success.
    return ShowManual(HelpDocumentPath(dir), HelpMarkdownPath(dir)) != THelpShown::Missing;
}
