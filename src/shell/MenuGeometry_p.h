#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Where the menu card goes: the side it takes, its offset, the arrow's shift along the
// card and the arrow's three corners as [x0, y0, x1, y1, x2, y2].
struct MenuPlace
{
    Q_GADGET
    QML_VALUE_TYPE(menuPlace)
    Q_PROPERTY(int position MEMBER position)
    Q_PROPERTY(qreal x MEMBER x)
    Q_PROPERTY(qreal y MEMBER y)
    Q_PROPERTY(qreal arrowShiftX MEMBER arrowShiftX)
    Q_PROPERTY(qreal arrowShiftY MEMBER arrowShiftY)
    Q_PROPERTY(QList<qreal> arrow MEMBER arrow)
public:
    int position = 0;
    qreal x = 0;
    qreal y = 0;
    qreal arrowShiftX = 0;
    qreal arrowShiftY = 0;
    QList<qreal> arrow;

    bool operator==(const MenuPlace &) const = default;
};

// The tiles' positions, by index, and the size they take together.
struct TileFlow
{
    Q_GADGET
    QML_VALUE_TYPE(tileFlow)
    Q_PROPERTY(QList<qreal> x MEMBER x)
    Q_PROPERTY(QList<qreal> y MEMBER y)
    Q_PROPERTY(qreal width MEMBER width)
    Q_PROPERTY(qreal height MEMBER height)
public:
    QList<qreal> x;
    QList<qreal> y;
    qreal width = 0;
    qreal height = 0;

    bool operator==(const TileFlow &) const = default;
};

// The menu card's geometry for QML: placement, tile rows and the tile flow.
class MenuGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MenuGeometry(QObject *parent = nullptr) : QObject(parent) {}

    // Margins and safe area as QML writes them: one number for every side or
    // {left, top, right, bottom}.
    Q_INVOKABLE MenuPlace place(int position, QPointF anchorOffset, QSizeF anchorSize, QSizeF windowSize,
                                QSizeF cardSize, const QVariant &margin, const QVariant &safeArea) const;

    // Entry indexes with -1 where a row divider goes (after every fifth entry followed by more).
    Q_INVOKABLE QVariantList tileSequence(int entryCount) const;

    // The tiles' sizes in order (QML sizes).
    Q_INVOKABLE TileFlow flow(const QVariantList &sizes, qreal maxWidth) const;
};
