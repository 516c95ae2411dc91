// Renders the manual (Markdown) into the PDF the Help menu opens:
//   oskmdtopdf INPUT.md OUTPUT.pdf [TITLE]
// Runs at build time under QT_QPA_PLATFORM=offscreen. Images are read from
// the paths the Markdown names, relative to INPUT.md's folder, scaled down to
// the text width and stored without loss; an image that cannot be read fails
// the run. After the title comes a table of contents with the page of every
// chapter and section, and the PDF gets a bookmark for each of them (an
// outline a viewer shows beside the pages).

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTableCell>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <vector>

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

// A chapter (level 2) or section (level 3) of the manual and where it is.
struct Heading {
    QString title;
    int level = 0;
    int page = 0;     // from 0
    qreal top = 0;    // from the top of the page's body, in document units
};

// Marks the blocks of the table of contents, which are no headings of their own.
constexpr int kContentsProperty = QTextFormat::UserProperty + 1;

bool IsContents(const QTextBlock &block) { return block.blockFormat().hasProperty(kContentsProperty); }

std::vector<Heading> Headings(QTextDocument &document)
{
    std::vector<Heading> headings;
    const qreal height = document.pageSize().height();
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if ((level != 2 && level != 3) || IsContents(block))
            continue;
        const qreal y = layout->blockBoundingRect(block).top();
        const int page = int(y / height);
        headings.push_back({block.text().trimmed(), level, page, y - page * height});
    }
    return headings;
}

// After the title (the first block), a chapter "Contents" listing every
// chapter and section with its page; the pages are filled in once the
// document is laid out, again until they stay where they are.
void AddContents(QTextDocument &document)
{
    std::vector<Heading> headings = Headings(document);
    if (headings.empty())
        return;
    QTextCursor cursor(document.begin());
    cursor.movePosition(QTextCursor::EndOfBlock);
    QTextBlockFormat title;
    title.setHeadingLevel(2);
    title.setProperty(kContentsProperty, true);
    title.setTopMargin(12);
    title.setBottomMargin(6);
    QTextCharFormat titleText;
    titleText.setFontWeight(QFont::Bold);
    titleText.setFontPointSize(document.defaultFont().pointSizeF() * 1.5);
    cursor.insertBlock(title, titleText);
    cursor.insertText(QStringLiteral("Contents"));
    const qreal width = document.pageSize().width() - 2 * document.documentMargin();
    QList<QTextBlock> entries;
    for (const Heading &h : headings) {
        QTextBlockFormat entry;
        entry.setProperty(kContentsProperty, true);
        const qreal indent = h.level == 2 ? 0 : 18;
        entry.setLeftMargin(indent);
        entry.setTopMargin(h.level == 2 ? 4 : 0);
        // The page number at the right edge, wherever the entry starts.
        entry.setTabPositions({QTextOption::Tab(width - indent - 4, QTextOption::RightTab)});
        QTextCharFormat text;
        text.setFontWeight(h.level == 2 ? QFont::Bold : QFont::Normal);
        cursor.insertBlock(entry, text);
        cursor.insertText(h.title + QLatin1Char('\t') + QStringLiteral("000"));
        entries << cursor.block();
    }
    // The chapter after the contents starts on a page of its own.
    QTextBlockFormat next = cursor.block().next().blockFormat();
    next.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(cursor.block().next()).setBlockFormat(next);

    for (int round = 0; round < 4; ++round) {
        headings = Headings(document);
        bool changed = false;
        for (int i = 0; i < entries.size() && i < int(headings.size()); ++i) {
            const QTextBlock block = entries[i];
            const QString page = QString::number(headings[i].page + 1);
            const int tab = block.text().lastIndexOf(QLatin1Char('\t'));
            if (block.text().mid(tab + 1) == page)
                continue;
            QTextCursor number(&document);
            number.setPosition(block.position() + tab + 1);
            number.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            number.insertText(page);
            changed = true;
        }
        if (!changed)
            break;
    }
}

// A PDF text string for any text: UTF-16BE with its byte order mark, in hex.
QByteArray PdfText(const QString &text)
{
    QByteArray out = "<FEFF";
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// The headings as the PDF's outline: an incremental update appended to the
// file Qt wrote (a new catalog naming the outline, the outline's items, their
// cross-reference section and trailer); the pages are found through the
// catalog's page tree. `pageTop(h)` is a heading's height from the bottom of
// its page in points.
bool AddOutline(const QString &path, const std::vector<Heading> &headings,
                const std::function<qreal(const Heading &)> &pageTop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray pdf = file.readAll();
    const auto number = [&](const char *pattern) -> int {
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(QString::fromLatin1(pdf));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int root = number("/Root (\\d+) 0 R");
    const int info = number("/Info (\\d+) 0 R");
    const int size = number("trailer\\s*<<\\s*/Size (\\d+)");
    const int startxref = number("startxref\\s*(\\d+)\\s*%%EOF\\s*$");
    const QRegularExpression catalogPattern(QStringLiteral("(?:^|\\n)%1 0 obj\\s*<<\\s*/Type /Catalog\\s*/Pages (\\d+) 0 R").arg(root));
    const QRegularExpressionMatch catalog = catalogPattern.match(QString::fromLatin1(pdf));
    if (root < 0 || size < 0 || startxref < 0 || !catalog.hasMatch())
        return false;
    const int pagesObject = catalog.captured(1).toInt();
    const QRegularExpressionMatch kids =
        QRegularExpression(QStringLiteral("(?:^|\\n)%1 0 obj\\s*<<\\s*/Type /Pages\\s*/Kids\\s*\\[([^\\]]*)\\]").arg(pagesObject))
            .match(QString::fromLatin1(pdf));
    if (!kids.hasMatch())
        return false;
    QList<int> pages;
    const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
    for (auto it = ref.globalMatch(kids.captured(1)); it.hasNext();)
        pages << it.next().captured(1).toInt();

    // Object numbers: the outline, then one an item.
    const int outline = size;
    std::vector<int> parent(headings.size(), outline);
    for (std::size_t i = 0, chapter = 0; i < headings.size(); ++i) {
        if (headings[i].level == 2)
            chapter = i;
        else if (i > 0)
            parent[i] = int(size + 1 + chapter);
    }
    const auto object = [&](std::size_t i) { return int(size + 1 + i); };
    const auto children = [&](int of) {
        std::vector<std::size_t> list;
        for (std::size_t i = 0; i < headings.size(); ++i)
            if (parent[i] == of)
                list.push_back(i);
        return list;
    };

    QByteArray update = "\n";
    std::vector<std::pair<int, qint64>> offsets;
    const auto write = [&](int n, const QByteArray &body) {
        offsets.push_back({n, pdf.size() + update.size()});
        update += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    write(root, "<<\n/Type /Catalog\n/Pages " + QByteArray::number(pagesObject) + " 0 R\n/Outlines "
                    + QByteArray::number(outline) + " 0 R\n/PageMode /UseOutlines\n>>");
    const std::vector<std::size_t> top = children(outline);
    if (top.empty())
        return false;
    write(outline, "<<\n/Type /Outlines\n/First " + QByteArray::number(object(top.front())) + " 0 R\n/Last "
                       + QByteArray::number(object(top.back())) + " 0 R\n/Count " + QByteArray::number(int(top.size()))
                       + "\n>>");
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const std::vector<std::size_t> siblings = children(parent[i]);
        const auto at = std::find(siblings.begin(), siblings.end(), i) - siblings.begin();
        const int page = pages.value(qBound(0, headings[i].page, int(pages.size()) - 1));
        QByteArray body = "<<\n/Title " + PdfText(headings[i].title) + "\n/Parent " + QByteArray::number(parent[i])
                          + " 0 R\n/Dest [" + QByteArray::number(page) + " 0 R /XYZ null "
                          + QByteArray::number(pageTop(headings[i]), 'f', 2) + " null]\n";
        if (at > 0)
            body += "/Prev " + QByteArray::number(object(siblings[at - 1])) + " 0 R\n";
        if (std::size_t(at) + 1 < siblings.size())
            body += "/Next " + QByteArray::number(object(siblings[at + 1])) + " 0 R\n";
        const std::vector<std::size_t> mine = children(object(i));
        if (!mine.empty())
            body += "/First " + QByteArray::number(object(mine.front())) + " 0 R\n/Last "
                    + QByteArray::number(object(mine.back())) + " 0 R\n/Count -" + QByteArray::number(int(mine.size()))
                    + "\n";
        write(object(i), body + ">>");
    }
    // The cross-reference section: one subsection for the catalog, one for
    // the new objects (numbered on from the old size).
    const qint64 xref = pdf.size() + update.size();
    update += "xref\n";
    const auto entry = [](qint64 offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; };
    update += QByteArray::number(root) + " 1\n" + entry(offsets.front().second);
    update += QByteArray::number(size) + ' ' + QByteArray::number(int(offsets.size()) - 1) + '\n';
    for (std::size_t i = 1; i < offsets.size(); ++i)
        update += entry(offsets[i].second);
    update += "trailer\n<<\n/Size " + QByteArray::number(size + int(offsets.size()) - 1) + "\n/Root "
              + QByteArray::number(root) + " 0 R\n";
    if (info >= 0)
        update += "/Info " + QByteArray::number(info) + " 0 R\n";
    update += "/Prev " + QByteArray::number(startxref) + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return file.seek(pdf.size()) && file.write(update) == update.size() && file.flush();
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

    AddContents(document);
    const std::vector<Heading> headings = Headings(document);

    {
        QPdfWriter writer(args[2]);
        writer.setTitle(args.size() > 3 ? args[3] : QStringLiteral("Oskel Tools"));
        writer.setCreator(QStringLiteral("oskmdtopdf"));
        writer.setPageLayout(page);
        writer.setResolution(300);
        PrintDocument(document, writer);
    }
    if (!QFile::exists(args[2])) {
        std::fprintf(stderr, "oskmdtopdf: %s was not written\n", qPrintable(args[2]));
        return 1;
    }
    // A heading's place on its page in points, from the page's bottom.
    const qreal pageHeight = page.fullRect(QPageLayout::Point).height();
    const qreal marginTop = page.margins(QPageLayout::Point).top();
    const auto pageTop = [&](const Heading &h) { return pageHeight - marginTop - h.top * 72.0 / kUnitsPerInch; };
    if (!headings.empty() && !AddOutline(args[2], headings, pageTop)) {
        std::fprintf(stderr, "oskmdtopdf: cannot add the bookmarks to %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
