// Renders the manual (Markdown) into the PDF the Help menu opens:
//   oskmdtopdf INPUT.md OUTPUT.pdf [TITLE]
// Runs at build time under QT_QPA_PLATFORM=offscreen.

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: oskmdtopdf INPUT.md OUTPUT.pdf [TITLE]\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "oskmdtopdf: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());

    QPdfWriter writer(args[2]);
    writer.setTitle(args.size() > 3 ? args[3] : QStringLiteral("Oskel Tools"));
    writer.setCreator(QStringLiteral("oskmdtopdf"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
    writer.setResolution(300);

    QTextDocument document;
    QFont font(QStringLiteral("Sans Serif"), 10);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("code, pre { font-family: monospace; }"));
    document.setMarkdown(markdown);
    document.print(&writer);
    if (!QFile::exists(args[2])) {
        std::fprintf(stderr, "oskmdtopdf: %s was not written\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
