/*
 * Lays a routine's text out on printer pages. Print and Preview only put a dialog in front, and
 * both end in PrintDirect, which measures the font on the printer, wraps the lines to the
 * printable width, cuts the rows into pages and draws them. The figures of that run (line height,
 * lines per page, page count) and the text of every drawn row stay in members for reading
 * afterwards; each run resets them first.
 */
#include "routine-editor/sourceprinter.h"

#include "routine-core/printwrap.h"
#include "routine-editor/editorsettings.h"
#include "session/ui/messages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>

#include <cmath>
#include <stdexcept>

TSourcePrinter::TSourcePrinter()
    : Font(EditorFont(QStringLiteral("Courier New"), 10)), m_printer(QPrinter::HighResolution)
{
}

TSourcePrinter::~TSourcePrinter() = default;

bool TSourcePrinter::Print(const QStringList &lines, const QString &title)
{
    QPrintDialog dialog(&m_printer);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    PrintDirect(lines, title);
    return true;
}

bool TSourcePrinter::Preview(const QStringList &lines, const QString &title)
{
    QPrintPreviewDialog dialog(&m_printer);
    dialog.setObjectName(QStringLiteral("PrintPreviewDialog"));
    dialog.setWindowTitle(title);
    // The preview paints on the same printer object, so its pages are the
    // ones Print would produce; its print button prints them as shown.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &lines, &title](QPrinter *) { PrintDirect(lines, title); });
    return ExecDialog(dialog) == QDialog::Accepted;
}

void TSourcePrinter::PrintDirect(const QStringList &lines, const QString &title)
{
    m_pages.clear();
    m_pageCount = 0;
    m_printer.setDocName(title);
    QPainter painter;
    if (!painter.begin(&m_printer))
        throw std::runtime_error("The printer could not start the document \"" + title.toStdString() + "\".");
    painter.setFont(Font);
    const QFontMetricsF metrics(painter.font(), painter.device());
    // Rows are spaced at 1.2 times the font height, e.g. a font height of 50 printer pixels gives
    // rows 60 pixels apart.
    m_lineHeight = metrics.height() * 1.2;
    const QRectF page = m_printer.pageLayout().paintRectPixels(m_printer.resolution());
    // Three rows' worth of height are left unused, with at least one row per page; e.g. a paint
    // rect 6000 pixels high with 60-pixel rows gives 100 - 3 = 97 rows.
    m_linesPerPage = qMax(1, int(std::lround(page.height() / m_lineHeight - 3)));
    const double width = page.width() - 2.0 * Margin;

    // Characters of a row that fit into the width: the longest prefix that does.
    const auto fitChars = [&metrics, width](const QString &text) {
        // Binary search on the prefix length, relying on widths that grow with length; mid rounds
        // up so lo moves whenever mid fits and the loop ends. An empty text, or one whose first
        // character is already too wide, gives 0.
        int lo = 0, hi = int(text.size());
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (metrics.horizontalAdvance(text.left(mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    QList<QByteArray> source;
    source.reserve(lines.size());
    for (const QString &line : lines)
        source.append(line.toUtf8());
    const QList<TPrintLine> rows = WrapPrintLines(source, ShowLineNumbers, fitChars);
    m_pageCount = PrintPageCount(int(rows.size()), m_linesPerPage);

    try {
        for (int p = 1; p <= m_pageCount; ++p) {
            if (p > 1 && !m_printer.newPage())
                throw std::runtime_error("The printer could not start page " + std::to_string(p) + ".");
            QStringList drawn;
            for (int j = 0; j < m_linesPerPage; ++j) {
                const int k = (p - 1) * m_linesPerPage + j;
                if (k >= rows.size())
                    break;
                const QString text = PrintPrefix(rows[k], ShowLineNumbers) + QString::fromUtf8(rows[k].Text);
                // The baseline is the row's top, rounded to whole pixels, plus the ascent, so the
                // glyphs of row 0 start at the top of the paint rect.
                painter.drawText(QPointF(Margin, std::lround(j * m_lineHeight) + metrics.ascent()), text);
                drawn.append(text);
            }
            m_pages.append(drawn);
        }
    } catch (const std::exception &error) {
        // The job is aborted and the painter closed before the error goes on to the caller with
        // the same message.
        m_printer.abort();
        painter.end();
        throw std::runtime_error(error.what());
    }
    painter.end();
}
