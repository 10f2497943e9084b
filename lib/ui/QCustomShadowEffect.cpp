/*
 * Draws a drop shadow in several steps. The source widget is rendered to a device-space pixmap and
 * copied into a silhouette enlarged by twice the distance. The silhouette is blurred with Qt's
 * exported blur when it is present and enabled, and tinted with the colour, and then the source is
 * painted on top. The distance and blur setters call updateBoundingRect because the painted area
 * grows with them, while the colour only affects the next draw. One process-wide flag chooses
 * between blurred and hard-edged shadows for every instance.
 */
#include "QCustomShadowEffect.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <atomic>

// Exported by QtWidgets (it backs QGraphicsBlurEffect) but declared in no public
// header. Weak, so that a Qt without it still loads and the shadow falls back.
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed) __attribute__((weak));

namespace {
// Shared by every effect instance; atomic so that a write from another thread does not race with
// draw.
std::atomic<bool> g_systemBlurEnabled{true};
} // namespace

QCustomShadowEffect::QCustomShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void QCustomShadowEffect::setDistance(double distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void QCustomShadowEffect::setBlurRadius(double blurRadius)
{
    m_blurRadius = blurRadius;
    updateBoundingRect();
}

void QCustomShadowEffect::setColor(const QColor& color)
{
    m_color = color;
}

QRectF QCustomShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const qreal delta = m_blurRadius + m_distance;
    // Pads each side by blur plus distance; a blur of 8 and a distance of 1 grow a 100x50 rect to
    // 118x68.
    return rect.united(rect.adjusted(-delta, -delta, delta, delta));
}

bool QCustomShadowEffect::hasSystemBlur()
{
    return qt_blurImage != nullptr;
}

void QCustomShadowEffect::setSystemBlurEnabled(bool enabled)
{
    g_systemBlurEnabled = enabled;
}

void QCustomShadowEffect::draw(QPainter* painter)
{
    // With nothing to pad or blur, the source is drawn unchanged.
    if (m_distance + m_blurRadius <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source =
        sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull()) {
        return;
    }
    const QTransform restoreTransform = painter->worldTransform();
    // Identity transform, because the pixmap and offset are already in device coordinates.
    painter->setWorldTransform(QTransform());

    const int grow = static_cast<int>(2 * m_distance);
    const QSize size(source.width() + grow, source.height() + grow);
    QImage silhouette(size, QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    QPainter silhouettePainter(&silhouette);
    // Source mode copies the pixmap's alpha exactly instead of blending it onto the transparent
    // fill.
    silhouettePainter.setCompositionMode(QPainter::CompositionMode_Source);
    silhouettePainter.drawPixmap(QPointF(-m_distance, -m_distance), source.scaled(size));
    silhouettePainter.end();

    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    if (hasSystemBlur() && g_systemBlurEnabled) {
        QPainter blurPainter(&shadow);
        // Alpha-only blur: only the silhouette's coverage matters, because the colour is replaced
        // next.
        qt_blurImage(&blurPainter, silhouette, m_blurRadius, false, true, 0);
        blurPainter.end();
    } else {
        // Hard-edged fallback: the unblurred silhouette is used as the shadow.
        shadow = silhouette;
    }

    QPainter tintPainter(&shadow);
    // SourceIn keeps each pixel's alpha and replaces its colour with m_color, so the shadow takes
    // the colour's hue and opacity.
    tintPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tintPainter.fillRect(shadow.rect(), m_color);
    tintPainter.end();

    painter->drawImage(offset, shadow);
    // A null source rect draws the whole pixmap, over the shadow.
    painter->drawPixmap(offset, source, QRectF());
    painter->setWorldTransform(restoreTransform);
}
