#pragma once

#include "shell/MenuEnums_p.h"

#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

// Where a menu card goes beside its anchor: the side finally used, the card's
// top-left corner in window coordinates and the shift of its arrow.
// All lengths are logical pixels of the window.
struct VymMenuPositionInfo
{
    static constexpr qreal arrowHeight = 10;
    static constexpr qreal arrowBase = 20;
    static constexpr qreal edgeGap = 10; // a clamped card keeps this far from the window's edges

    // Inputs.
    VymMenuPosition::Value position = VymMenuPosition::Top;
    QPointF anchorOffset;
    QSizeF anchorSize;
    QSizeF windowSize;
    QSizeF cardSize;
    QMarginsF margin;
    QMarginsF safeArea;

    // Outputs of cal().
    VymMenuPosition::Value usedPosition = VymMenuPosition::Top;
    QPointF offset;
    QPointF arrowShift; // x used for top/bottom, y for left/right

    void cal();

    // The arrow triangle in card coordinates: base start, tip, base end.
    QPolygonF arrow() const;
    QRectF cardRect() const { return QRectF(offset, cardSize); }
};

// A horizontal context menu puts a full-row divider after every fifth entry that is
// followed by another one. Returns the sequence to show: entry indexes, -1 for a divider.
QList<int> tileSequence(int entryCount, int perRow = 5);

// Left-to-right flow of boxes wrapped at maxWidth; each box is centred vertically in its row.
struct FlowLayout
{
    QList<QPointF> positions;
    QList<int> rows; // row index of every box
    QSizeF size;     // width of the widest row, total height
};
FlowLayout flowLayout(const QList<QSizeF> &boxes, qreal maxWidth);
