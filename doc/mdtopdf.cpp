// Renders the manual (Markdown) into the PDF the Help menu opens:
//   oskmdtopdf INPUT.md OUTPUT.pdf [TITLE]
// Runs at build time under QT_QPA_PLATFORM=offscreen. Images are read from
// the paths the Markdown names, relative to INPUT.md's folder, scaled down to
// the text width and stored without loss; an image that cannot be read fails
// the run.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdio>

namespace {

// The document is laid out in the units of a 96 dpi screen, one page of it
// per PDF page, with a line for the page number below the text.
constexpr qreal kUnitsPerInch = 96.0;
constexpr qreal kFooterHeight = 28.0;

QSizeF PageBodySize(const QPageLayout &page)
{
    const QSizeF paint = page.paintRect(QPageLayout::Inch).size() * kUnitsPerInch;
    return {paint.width(), paint.height() - kFooterHeight};
}

// Paints the document page by page. QTextDocument::print would do the
// same, but its painter lets the PDF engine store images as JPEG, which
// blurs the text in the screenshots.
void PrintDocument(QTextDocument &document, QPdfWriter &writer)
{
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const qreal scale = writer.resolution() / kUnitsPerInch;
    painter.scale(scale, scale);
    const QSizeF body = document.pageSize();
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -i * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, i * body.height()), body));
        painter.restore();
        // In the document's units, like the text: a pixel size.
        QFont font = document.defaultFont();
        font.setPixelSize(qRound(font.pointSizeF() * kUnitsPerInch / 72.0));
        painter.setFont(font);
        painter.drawText(QRectF(0, body.height(), body.width(), kFooterHeight), Qt::AlignCenter,
                         QString::number(i + 1));
    }
}

// Gives every image its size, at most `width` wide; returns the names of
// the images that cannot be read.
QStringList SizeImages(QTextDocument &document, const QUrl &base, qreal width)
{
    QStringList unreadable;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QUrl url = base.resolved(QUrl(format.name()));
            const QImage image(url.toLocalFile());
            if (image.isNull()) {
                unreadable << format.name();
                continue;
            }
            qreal w = image.width();
            qreal h = image.height();
            if (w > width) {
                h = h * width / w;
                w = width;
            }
            document.addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
            format.setWidth(w);
            format.setHeight(h);
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    return unreadable;
}

} // namespace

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

    const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 18),
                           QPageLayout::Millimeter);
    QTextDocument document;
    const QUrl base = QUrl::fromLocalFile(QFileInfo(args[1]).absolutePath() + QLatin1Char('/'));
    document.setBaseUrl(base);
    QFont font(QStringLiteral("Sans Serif"), 10);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("code, pre { font-family: monospace; }"));
    document.setMarkdown(markdown);
    document.setPageSize(PageBodySize(page));
    const QStringList unreadable =
        SizeImages(document, base, document.pageSize().width() - 2 * document.documentMargin());
    if (!unreadable.isEmpty()) {
        for (const QString &name : unreadable)
            std::fprintf(stderr, "oskmdtopdf: %s names the image %s, which cannot be read\n", qPrintable(args[1]),
                         qPrintable(name));
        return 1;
    }

    QPdfWriter writer(args[2]);
    writer.setTitle(args.size() > 3 ? args[3] : QStringLiteral("Oskel Tools"));
    writer.setCreator(QStringLiteral("oskmdtopdf"));
    writer.setPageLayout(page);
    writer.setResolution(300);
    PrintDocument(document, writer);
    if (!QFile::exists(args[2])) {
        std::fprintf(stderr, "oskmdtopdf: %s was not written\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
