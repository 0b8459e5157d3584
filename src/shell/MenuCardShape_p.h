#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The card's outline: a rounded rectangle joined with the arrow that points at the anchor,
// filled, with a soft shadow and a thin border. The item is `frame` pixels bigger than the
// card on every side so the arrow and the shadow fit.
class MenuCardShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY shapeChanged)
    Q_PROPERTY(qreal arrowShift READ arrowShift WRITE setArrowShift NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY shapeChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal frame READ frame CONSTANT)

public:
    explicit MenuCardShape(QQuickItem *parent = nullptr);

    int position() const { return m_position; }
    void setPosition(int p);
    qreal arrowShift() const { return m_arrowShift; }
    void setArrowShift(qreal s);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &c);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor &c);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal w);
    QColor shadowColor() const { return m_shadow; }
    void setShadowColor(const QColor &c);
    static constexpr qreal frame() { return 12; }

    void paint(QPainter *painter) override;

signals:
    void shapeChanged();

private:
    int m_position = 0;
    qreal m_arrowShift = 0;
    qreal m_radius = 5;
    QColor m_fill = QColor(0xFFFFFFFF);
    QColor m_border = QColor(0xFFEEEEEE);
    qreal m_borderWidth = 1;
    QColor m_shadow = QColor(0xFFEEEEEE);
};
