/*
 * Paints the menu card and its arrow as one outline, in the order shadow, fill, border. Each
 * setter ignores an unchanged value and otherwise emits shapeChanged, which the constructor ties
 * to update(), so a property change schedules a repaint. The arrow's corners come from
 * VymMenuPositionInfo, the same code that places the card.
 */
#include "shell/MenuCardShape_p.h"

#include "shell/MenuPlacement_p.h"

#include <QPainter>
#include <QPainterPath>

MenuCardShape::MenuCardShape(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &MenuCardShape::shapeChanged, this, [this] { update(); });
}

void MenuCardShape::setPosition(int p)
{
    if (p == m_position)
        return;
    m_position = p;
    emit shapeChanged();
}

void MenuCardShape::setArrowShift(qreal s)
{
    if (s == m_arrowShift)
        return;
    m_arrowShift = s;
    emit shapeChanged();
}

void MenuCardShape::setRadius(qreal r)
{
    if (r == m_radius)
        return;
    m_radius = r;
    emit shapeChanged();
}

void MenuCardShape::setFillColor(const QColor &c)
{
    if (c == m_fill)
        return;
    m_fill = c;
    emit shapeChanged();
}

void MenuCardShape::setBorderColor(const QColor &c)
{
    if (c == m_border)
        return;
    m_border = c;
    emit shapeChanged();
}

void MenuCardShape::setBorderWidth(qreal w)
{
    if (w == m_borderWidth)
        return;
    m_borderWidth = w;
    emit shapeChanged();
}

void MenuCardShape::setShadowColor(const QColor &c)
{
    if (c == m_shadow)
        return;
    m_shadow = c;
    emit shapeChanged();
}

void MenuCardShape::paint(QPainter *painter)
{
    const qreal f = frame();
    // An item of 224 by 124 holds a card of 200 by 100. The frame of 12 just takes the arrow's 10
    // plus the shadow's drop of 2.
    const QSizeF card(width() - 2 * f, height() - 2 * f);
    if (card.width() <= 0 || card.height() <= 0)
        return;

    VymMenuPositionInfo info;
    // cal() is not run here: the side and shift are already decided, and arrow() reads only these
    // three fields. The shift goes into both axes because arrow() picks the one that fits the
    // side.
    info.usedPosition = static_cast<VymMenuPosition::Value>(m_position);
    info.cardSize = card;
    info.arrowShift = QPointF(m_arrowShift, m_arrowShift);

    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(), card), m_radius, m_radius);
    QPainterPath arrow;
    arrow.addPolygon(info.arrow());
    arrow.closeSubpath();
    // Uniting the two paths removes the edge between them, so the border does not cross the
    // arrow's base.
    const QPainterPath shape = rounded.united(arrow).translated(f, f);

    painter->setRenderHint(QPainter::Antialiasing);
    // A low elevation: two faint copies below the card.
    if (m_shadow.alpha() > 0) {
        QColor s = m_shadow;
        s.setAlphaF(s.alphaF() * 0.6);
        painter->fillPath(shape.translated(0, 2), s);
        // Starts again from the original alpha, as `s` was already scaled to 0.6 of it.
        s.setAlphaF(m_shadow.alphaF());
        painter->fillPath(shape.translated(0, 1), s);
    }
    painter->fillPath(shape, m_fill);
    if (m_borderWidth > 0 && m_border.alpha() > 0) {
        QPen pen(m_border, m_borderWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->strokePath(shape, pen);
    }
}
