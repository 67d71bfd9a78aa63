#include "widgets/canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

Canvas::Canvas(QWidget* parent)
    : QWidget(parent)
{
}

namespace {

constexpr int drawnBandRows = 64;

// The picture in a format the window's backing store takes without a
// conversion at every paint: opaque pixels as RGB32 (copied, not blended),
// transparent ones premultiplied.
QImage forDrawing(const QImage& picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_RGB32
        || picture.format() == QImage::Format_ARGB32_Premultiplied)
        return picture;
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void Canvas::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_drawn = forDrawing(picture);
    m_overlay = nullptr;
    updateOpaque();
    update();
}

// An opaque picture that covers the canvas hides everything below it, so
// its repaints leave the window's backdrop alone.
void Canvas::updateOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent,
        !m_drawn.isNull() && !m_drawn.hasAlphaChannel()
            && QRectF(QPointF(0, 0), m_drawn.deviceIndependentSize()).contains(QRectF(rect())));
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    updateOpaque();
    QWidget::resizeEvent(event);
}

void Canvas::setOverlay(std::function<void(QPainter&)> overlay)
{
    m_overlay = std::move(overlay);
    update();
}

void Canvas::clearOverlay()
{
    if (!m_overlay)
        return;
    m_overlay = nullptr;
    update();
}

void Canvas::paintEvent(QPaintEvent* event)
{
    if (m_picture.isNull() && !m_overlay)
        return;
    QPainter painter(this);
    // A picture of more pixels than logical ones (its device pixel ratio)
    // is drawn one picture pixel to a device pixel: the parts asked for are
    // taken in picture pixels, out to whole ones.
    const qreal ratio = m_drawn.devicePixelRatio();
    // Only the parts asked for, in bands of a few rows: during a scan the
    // cells and the progress bar repaint many times a second, and Qt hands
    // a draw of more than about a hundred rows to its own helper threads,
    // whose hand-overs would take turns with the decoders on every core.
    for (const QRect& part : event->region()) {
        const QRect shown
            = (ratio == 1 ? part : QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio).toAlignedRect())
            & m_drawn.rect();
        for (int top = shown.top(); top <= shown.bottom(); top += drawnBandRows) {
            const QRect band(shown.left(), top, shown.width(), std::min(drawnBandRows, shown.bottom() + 1 - top));
            if (ratio == 1)
                painter.drawImage(band.topLeft(), m_drawn, band);
            else
                painter.drawImage(QRectF(QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio), m_drawn, band);
        }
    }
    if (m_overlay)
        m_overlay(painter);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    // The press belongs to this canvas alone; it does not travel on to the
    // window below.
    event->accept();
    Q_EMIT mouseDown(event);
}

void Canvas::enterEvent(QEnterEvent* event)
{
    Q_EMIT mouseEnter();
    QWidget::enterEvent(event);
}

void Canvas::leaveEvent(QEvent* event)
{
    Q_EMIT mouseExit();
    QWidget::leaveEvent(event);
}
