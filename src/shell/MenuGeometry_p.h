#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The menu card's geometry for QML: placement, tile rows and the tile flow.
class MenuGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MenuGeometry(QObject *parent = nullptr) : QObject(parent) {}

    // Margins and safe area are {left, top, right, bottom} maps or one number for every side.
    // Returns {position, x, y, arrowShiftX, arrowShiftY, arrow: [x0, y0, x1, y1, x2, y2]}.
    Q_INVOKABLE QVariantMap place(int position, QPointF anchorOffset, QSizeF anchorSize, QSizeF windowSize,
                                  QSizeF cardSize, const QVariant &margin, const QVariant &safeArea) const;

    // Entry indexes with -1 where a row divider goes (after every fifth entry followed by more).
    Q_INVOKABLE QVariantList tileSequence(int entryCount) const;

    // sizes: a list of {width, height}. Returns {x: [...], y: [...], width, height}.
    Q_INVOKABLE QVariantMap flow(const QVariantList &sizes, qreal maxWidth) const;
};
