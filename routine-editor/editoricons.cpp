/*
 * Draws the editor's icons in code rather than loading image files. PaintedIcon wraps a drawing
 * function in a QIconEngine. The engine paints into a transparent pixmap, scaled from the
 * function's design box to whatever pixel size is asked for, and lets the style derive the
 * disabled, active and selected looks. RoutineTypeImage and ToolbarPicture supply drawing
 * functions for 16- and 24-unit boxes. ThemeIcon prefers the desktop's icon theme and falls back
 * to the style's icon or a painted picture. RegisterEditorResources registers the library's Qt
 * resource once per process.
 */
#include "routine-editor/editoricons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStyleOption>

#include <utility>

static void InitOskreResource()
{
    // The macro sits in a plain global function because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    Q_INIT_RESOURCE(oskre);
}

void RegisterEditorResources()
{
    // A function-local static is initialised once, so later calls do not register the resource
    // again; the comma operator runs the registration and then yields true.
    static const bool registered = (InitOskreResource(), true);
    Q_UNUSED(registered);
}

namespace {

// Holds a design size and a drawing function, so any size the icon is asked for is a fresh
// rendering rather than a resampled bitmap; clone copies both.
class TPaintedIconEngine : public QIconEngine {
public:
    TPaintedIconEngine(QSizeF designSize, std::function<void(QPainter &)> draw)
        : m_designSize(designSize), m_draw(std::move(draw))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Through a pixmap of the target's resolution, so a disabled icon is
        // greyed like the style's own.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // For example, a 16 x 16 rect on a device with ratio 2 gets a 32 x 32 pixmap, and setting
        // its ratio back to 2 makes drawPixmap fill the 16 x 16 logical rect with it.
        QPixmap image = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A plain pixmap request has no device, so it is rendered at ratio 1 with the requested
        // size taken as device pixels.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels; the picture fills it whatever the scale.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal) override
    {
        QPixmap image(size);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the pixmap before
            // the style reads the image or it is returned.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Maps design units onto pixels: a 24-unit design drawn into 48 x 48 pixels scales by
            // 2 on both axes, so each drawing function works only in its own units.
            painter.scale(size.width() / m_designSize.width(), size.height() / m_designSize.height());
            m_draw(painter);
        }
        // Only non-Normal modes go to the style, and only when an application and its style exist;
        // if the style returns a null pixmap, the plain image is used.
        if (mode != QIcon::Normal && qApp && QApplication::style()) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, image, &option);
            if (!generated.isNull())
                return generated;
        }
        return image;
    }

    // Any requested size can be drawn exactly, so it is returned unchanged.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new TPaintedIconEngine(m_designSize, m_draw); }
    QString key() const override { return QStringLiteral("TPaintedIconEngine"); }

private:
    QSizeF m_designSize;
    std::function<void(QPainter &)> m_draw;
};

}  // namespace

QIcon PaintedIcon(QSizeF designSize, std::function<void(QPainter &)> draw)
{
    // The QIcon takes ownership of the new engine.
    return QIcon(new TPaintedIconEngine(designSize, std::move(draw)));
}

QIcon RoutineTypeImage(int index)
{
    // A sheet of text; the colour of its lines tells the type.
    static const QColor colours[] = {QColor(0x2e, 0x6f, 0xb5), QColor(0x2e, 0x8b, 0x57), QColor(0xb5, 0x6f, 0x2e)};
    // Out-of-range indexes are clamped: -1 gives image 0 and 5 gives image 2.
    const QColor lines = colours[qBound(0, index, 2)];
    return PaintedIcon(QSizeF(16, 16), [lines](QPainter &painter) {
        painter.setPen(QPen(QColor(0x35, 0x50, 0x6b), 1));
        painter.setBrush(QColor(0xfd, 0xfd, 0xf8));
        // The half-unit offsets put the 1-unit outline on pixel centres, so it stays crisp at 16 x
        // 16; the rect spans 2.5 to 13.5 across and 0.5 to 15.5 down.
        painter.drawRect(QRectF(2.5, 0.5, 11, 15));
        painter.setPen(Qt::NoPen);
        painter.setBrush(lines);
        // Four bars 2 units high at y 3, 6, 9 and 12; the first is 5 units long and the others are
        // 8.
        for (int y : {3, 6, 9, 12})
            painter.drawRect(QRectF(4, y, y == 3 ? 5 : 8, 2));
    });
}

QIcon ToolbarPicture(TToolbarPicture kind)
{
    return PaintedIcon(QSizeF(24, 24), [kind](QPainter &g) {
        const QColor ink(0x35, 0x50, 0x6b), paper(0xfd, 0xfd, 0xf8), blue(0x2e, 0x6f, 0xb5);
        const QColor green(0x2e, 0x8b, 0x57), red(0xc8, 0x32, 0x32);
        g.setPen(QPen(ink, 1.4));
        // Ruled lines start 4 units below the top and repeat every 3 units while above bottom - 2.
        // The sheet at (6.5, 2.5, 11, 8) gets a line only at 6.5, because 9.5 is past 8.5. The ink
        // pen is restored afterwards, so later outlines are not drawn with the line colour.
        const auto sheet = [&](QRectF r) {
            g.setBrush(paper);
            g.drawRoundedRect(r, 1.5, 1.5);
            g.setPen(QPen(blue, 1.2));
            for (qreal y = r.top() + 4; y < r.bottom() - 2; y += 3)
                g.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
            g.setPen(QPen(ink, 1.4));
        };
        // The upper rect is inset 3 units on each side and is 40% of the height; the small square
        // is 30% of the width and height, centred across, and ends 5% above the bottom edge.
        const auto disk = [&](QRectF r) {
            g.setBrush(blue);
            g.drawRoundedRect(r, 1.5, 1.5);
            g.setBrush(paper);
            g.drawRect(QRectF(r.left() + 3, r.top() + 1, r.width() - 6, r.height() * 0.4));
            g.setBrush(ink);
            g.drawRect(QRectF(r.left() + r.width() * 0.35, r.bottom() - r.height() * 0.35, r.width() * 0.3,
                              r.height() * 0.3));
        };
        switch (kind) {
        case tpSaveAll:
            // The second disk is 5 units lower and to the left and is drawn later, so it covers
            // part of the first.
            disk(QRectF(7.5, 2.5, 14, 14));
            disk(QRectF(2.5, 7.5, 14, 14));
            break;
        case tpPrint:
            sheet(QRectF(6.5, 2.5, 11, 8));
            g.setBrush(QColor(0xc8, 0xd0, 0xd8));
            g.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);
            // The lower sheet is drawn after the body, so it overlaps the body's front edge.
            sheet(QRectF(6.5, 14.5, 11, 7));
            break;
        case tpCut:
            g.setBrush(Qt::NoBrush);
            g.drawLine(QPointF(7, 3), QPointF(15, 16));
            g.drawLine(QPointF(17, 3), QPointF(9, 16));
            g.setPen(QPen(QColor(0xb0, 0x30, 0x30), 1.8));
            g.drawEllipse(QPointF(7.5, 18.5), 3.2, 3.2);
            g.drawEllipse(QPointF(16.5, 18.5), 3.2, 3.2);
            break;
        case tpCopy:
            sheet(QRectF(3.5, 2.5, 12, 14));
            sheet(QRectF(8.5, 7.5, 12, 14));
            break;
        case tpPaste:
            g.setBrush(QColor(0xc0, 0x90, 0x50));
            g.drawRoundedRect(QRectF(3.5, 3.5, 14, 18), 2, 2);
            g.setBrush(QColor(0x90, 0x90, 0x90));
            g.drawRoundedRect(QRectF(7, 1.5, 7, 4), 1, 1);
            sheet(QRectF(10.5, 9.5, 11, 12));
            break;
        case tpTools:
            g.setBrush(QColor(0x20, 0x28, 0x30));
            g.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2, 2);
            g.setPen(QPen(QColor(0x80, 0xe0, 0x80), 1.6));
            g.drawLine(QPointF(6, 9), QPointF(9, 12));
            g.drawLine(QPointF(9, 12), QPointF(6, 15));
            g.drawLine(QPointF(11, 15.5), QPointF(16, 15.5));
            break;
        case tpCompile:
            g.setBrush(QColor(0x2e, 0x8b, 0x57));
            g.setPen(Qt::NoPen);
            // With no pen, the triangle has no outline and is only filled.
            g.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}));
            break;
        case tpDebug:
            // Run, with a breakpoint mark in front.
            g.setPen(Qt::NoPen);
            g.setBrush(red);
            g.drawEllipse(QPointF(6.5, 12), 4.5, 4.5);
            g.setBrush(green);
            g.drawPolygon(QPolygonF({QPointF(11, 4), QPointF(22, 12), QPointF(11, 20)}));
            break;
        case tpRun:
            // Straight through: two arrows.
            g.setPen(Qt::NoPen);
            g.setBrush(green);
            g.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(12, 12), QPointF(2, 19)}));
            g.drawPolygon(QPolygonF({QPointF(12, 5), QPointF(22, 12), QPointF(12, 19)}));
            break;
        case tpContinue:
            g.setPen(Qt::NoPen);
            g.setBrush(blue);
            g.drawRect(QRectF(4, 5, 3.5, 14));
            g.setBrush(green);
            g.drawPolygon(QPolygonF({QPointF(10, 5), QPointF(20, 12), QPointF(10, 19)}));
            break;
        case tpStepInto:
        case tpStepOver:
        // The three step kinds share the dot and the round-capped pen; only the arrow differs
        // between them.
        case tpStepOut: {
            // The current line as a dot; the arrow goes into it, over it or out of it.
            g.setPen(Qt::NoPen);
            g.setBrush(ink);
            g.drawEllipse(QPointF(12, 19.5), 2.6, 2.6);
            g.setBrush(Qt::NoBrush);
            g.setPen(QPen(blue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (kind == tpStepOver) {
                QPainterPath arc(QPointF(4, 16));
                arc.cubicTo(QPointF(4, 3), QPointF(20, 3), QPointF(20, 14));
                g.drawPath(arc);
                g.drawPolyline(QPolygonF({QPointF(16.5, 11), QPointF(20, 14.5), QPointF(23, 10.5)}));
            } else if (kind == tpStepInto) {
                g.drawLine(QPointF(12, 2), QPointF(12, 14));
                g.drawPolyline(QPolygonF({QPointF(7.5, 10), QPointF(12, 14.5), QPointF(16.5, 10)}));
            } else {
                g.drawLine(QPointF(12, 14), QPointF(12, 2.5));
                g.drawPolyline(QPolygonF({QPointF(7.5, 7), QPointF(12, 2.5), QPointF(16.5, 7)}));
            }
            break;
        }
        case tpStop:
            g.setPen(Qt::NoPen);
            g.setBrush(red);
            g.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
            break;
        case tpEvaluate: {
            // A magnifier over "x".
            g.setBrush(paper);
            g.setPen(QPen(ink, 2));
            g.drawEllipse(QPointF(10, 10), 6.5, 6.5);
            g.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
            g.drawLine(QPointF(15, 15), QPointF(21, 21));
            g.setPen(QPen(blue, 1.6, Qt::SolidLine, Qt::RoundCap));
            g.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 12.5));
            g.drawLine(QPointF(12.5, 7.5), QPointF(7.5, 12.5));
            break;
        }
        }
    });
}

QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    // fromTheme returns a null icon when the current theme has no icon of that name, which selects
    // the fallback.
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

QIcon ThemeIcon(const char *name, TToolbarPicture fallback)
{
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? ToolbarPicture(fallback) : icon;
}
