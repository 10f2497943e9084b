#pragma once

#include <QColor>
#include <QGraphicsEffect>

// A soft drop shadow under a frameless, translucent window: the widget's
// silhouette, blurred and tinted, drawn behind it.
class QCustomShadowEffect : public QGraphicsEffect
{
    Q_OBJECT

public:
    explicit QCustomShadowEffect(QObject* parent = nullptr);

    void setDistance(double distance);
    double distance() const { return m_distance; }
    void setBlurRadius(double blurRadius);
    double blurRadius() const { return m_blurRadius; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    QRectF boundingRectFor(const QRectF& rect) const override;

    // Qt's image blur is a private export of QtWidgets; should a Qt build lack
    // it, the shadow is drawn with a hard edge instead.
    static bool hasSystemBlur();
    // Draw the hard-edged shadow even where the blur is available.
    static void setSystemBlurEnabled(bool enabled);

protected:
    void draw(QPainter* painter) override;

private:
    double m_distance = 4.0;
    double m_blurRadius = 10.0;
    QColor m_color{0, 0, 0, 80};
};
