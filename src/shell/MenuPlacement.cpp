/*
 * Computes where a menu card and its arrow go, and how tiles are divided and wrapped into rows.
 * For the card, cal() takes the inputs, centres the card on its anchor, pushes it back inside the
 * padded window and changes side if there is no room; arrow() then builds the triangle from those
 * results, so it must be called after cal(). The tile functions are independent of this and keep
 * no state.
 */
#include "shell/MenuPlacement_p.h"

#include <algorithm>

void VymMenuPositionInfo::cal()
{
    const QMarginsF pad = safeArea + QMarginsF(edgeGap, edgeGap, edgeGap, edgeGap);
    const QRectF a(anchorOffset, anchorSize);
    const qreal cw = cardSize.width();
    const qreal ch = cardSize.height();
    // Each branch writes at most one axis of the shift, so a repeated cal() must clear the old one
    // first.
    arrowShift = QPointF();
    usedPosition = position;

    if (position == VymMenuPosition::Top || position == VymMenuPosition::Bottom) {
        const auto topY = [&] { return a.y() - ch - margin.top() - arrowHeight; };
        const auto bottomY = [&] { return a.y() + a.height() + margin.bottom() + arrowHeight; };
        qreal y = position == VymMenuPosition::Top ? topY() : bottomY();

        const qreal cx = a.x() + a.width() / 2 - cw / 2;
        qreal x = cx;
        // The card moves inwards and the arrow moves back by the same amount, so the tip stays on
        // the anchor's centre. With a 200 wide card, a 40 wide anchor at x = 0 and no safe area,
        // cx is -80, x becomes 10 and the shift -90; the tip is then at 10 + 100 - 90 = 20. The
        // left edge is tested first, so it wins when the card fits neither side.
        if (cx < pad.left()) {
            x = pad.left();
            arrowShift.setX(cx - pad.left());
        } else if (cx + cw > windowSize.width() - pad.right()) {
            x = windowSize.width() - pad.right() - cw;
            arrowShift.setX(cx + cw - (windowSize.width() - pad.right()));
        }

        // One flip at most; the second side is not tested again.
        if (position == VymMenuPosition::Top && y < pad.top()) {
            // `position` keeps the requested side and usedPosition tells the side taken. With no
            // margins, an anchor at y = 30 of height 40 and a card 100 high, the top side gives
            // -80, so the card goes below at 30 + 40 + 10 = 80.
            usedPosition = VymMenuPosition::Bottom;
            y = bottomY();
        } else if (position == VymMenuPosition::Bottom && y + ch > windowSize.height() - pad.bottom()) {
            usedPosition = VymMenuPosition::Top;
            y = topY();
        }
        offset = QPointF(x, y);
        return;
    }

    // Left and right: the arrow's height is not added on this axis.
    qreal x = position == VymMenuPosition::Left ? a.x() - margin.left() - cw : a.x() + a.width() + margin.right();
    const qreal cy = a.y() + a.height() / 2 - ch / 2;
    qreal y = cy;
    if (cy < pad.top()) {
        y = pad.top();
        arrowShift.setY(cy - pad.top());
    } else if (cy + ch > windowSize.height() - pad.bottom()) {
        y = windowSize.height() - pad.bottom() - ch;
        arrowShift.setY(cy + ch - (windowSize.height() - pad.bottom()));
    }

    if (position == VymMenuPosition::Left && x < pad.left()) {
        usedPosition = VymMenuPosition::Right;
        x = a.x() + a.width() + margin.right();
    } else if (position == VymMenuPosition::Right && x + cw > windowSize.width() - pad.right()) {
        usedPosition = VymMenuPosition::Left;
        x = a.x() - margin.left() - cw - margin.right();
    }
    offset = QPointF(x, y);
}

QPolygonF VymMenuPositionInfo::arrow() const
{
    const qreal cw = cardSize.width();
    const qreal ch = cardSize.height();
    const qreal half = arrowBase / 2;
    // The arrow sits on the card edge facing the anchor: a card above its anchor carries it on the
    // bottom edge, pointing down. Tips lie outside the card, hence the negative coordinates for
    // Bottom and Right.
    switch (usedPosition) {
    case VymMenuPosition::Top: {
        const qreal x0 = cw / 2 - half + arrowShift.x();
        return QPolygonF({QPointF(x0, ch), QPointF(x0 + half, ch + arrowHeight), QPointF(x0 + arrowBase, ch)});
    }
    case VymMenuPosition::Bottom: {
        const qreal x0 = cw / 2 - half + arrowShift.x();
        return QPolygonF({QPointF(x0, 0), QPointF(x0 + half, -arrowHeight), QPointF(x0 + arrowBase, 0)});
    }
    case VymMenuPosition::Left: {
        const qreal y0 = ch / 2 - half + arrowShift.y();
        return QPolygonF({QPointF(cw, y0), QPointF(cw + arrowHeight, y0 + half), QPointF(cw, y0 + arrowBase)});
    }
    case VymMenuPosition::Right: {
        const qreal y0 = ch / 2 - half + arrowShift.y();
        return QPolygonF({QPointF(0, y0), QPointF(-arrowHeight, y0 + half), QPointF(0, y0 + arrowBase)});
    }
    }
    return {};
}

QList<int> tileSequence(int entryCount, int perRow)
{
    QList<int> out;
    out.reserve(entryCount + entryCount / std::max(perRow, 1));
    for (int i = 0; i < entryCount; ++i) {
        out.append(i);
        // Seven entries at five per row give 0 1 2 3 4 -1 5 6, while exactly five give no divider,
        // as nothing follows. A perRow of 0 or less gives no dividers.
        if (perRow > 0 && (i + 1) % perRow == 0 && i + 1 < entryCount)
            out.append(-1);
    }
    return out;
}

FlowLayout flowLayout(const QList<QSizeF> &boxes, qreal maxWidth)
{
    // Rounding of design units must not push the fifth tile of a full row onto the next one.
    constexpr qreal slack = 0.01;
    FlowLayout out;
    out.positions.resize(boxes.size());
    out.rows.resize(boxes.size());

    struct Row
    {
        int first;
        int last;
        qreal width;
        qreal height;
    };
    QList<Row> rows;
    // First pass: fills rows greedily. Widths 60, 60, 60 with a maxWidth of 130 give rows of two
    // and one. A box wider than maxWidth still gets a row of its own, since a fresh row takes its
    // first box untested.
    for (int i = 0; i < boxes.size(); ++i) {
        const QSizeF b = boxes.at(i);
        if (rows.isEmpty() || rows.last().width + b.width() > maxWidth + slack)
            rows.append({i, i, 0, 0});
        Row &r = rows.last();
        r.last = i;
        r.width += b.width();
        r.height = std::max(r.height, b.height());
    }

    // Second pass: centring needs the row's final height, known only once all its boxes are in. A
    // box 20 high in a row 40 high starts 10 below the row's top.
    qreal y = 0;
    qreal widest = 0;
    for (int ri = 0; ri < rows.size(); ++ri) {
        const Row &r = rows.at(ri);
        qreal x = 0;
        for (int i = r.first; i <= r.last; ++i) {
            const QSizeF b = boxes.at(i);
            out.positions[i] = QPointF(x, y + (r.height - b.height()) / 2);
            out.rows[i] = ri;
            x += b.width();
        }
        widest = std::max(widest, r.width);
        y += r.height;
    }
    out.size = QSizeF(widest, y);
    return out;
}
