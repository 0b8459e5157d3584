#include "shell/MenuGeometry_p.h"

#include "shell/MenuPlacement_p.h"

#include <QMarginsF>

namespace {

QMarginsF toMargins(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.canConvert<QVariantMap>() && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Int) {
        const QVariantMap m = v.toMap();
        if (!m.isEmpty()) {
            return QMarginsF(m.value(QStringLiteral("left")).toReal(), m.value(QStringLiteral("top")).toReal(),
                             m.value(QStringLiteral("right")).toReal(), m.value(QStringLiteral("bottom")).toReal());
        }
    }
    bool ok = false;
    const qreal all = v.toReal(&ok);
    return ok ? QMarginsF(all, all, all, all) : QMarginsF();
}

} // namespace

QVariantMap MenuGeometry::place(int position, QPointF anchorOffset, QSizeF anchorSize, QSizeF windowSize,
                                QSizeF cardSize, const QVariant &margin, const QVariant &safeArea) const
{
    VymMenuPositionInfo info;
    info.position = position >= VymMenuPosition::Top && position <= VymMenuPosition::Right
                        ? static_cast<VymMenuPosition::Value>(position)
                        : VymMenuPosition::Top;
    info.anchorOffset = anchorOffset;
    info.anchorSize = anchorSize;
    info.windowSize = windowSize;
    info.cardSize = cardSize;
    info.margin = toMargins(margin);
    info.safeArea = toMargins(safeArea);
    info.cal();

    const QPolygonF arrow = info.arrow();
    QVariantList points;
    for (const QPointF &p : arrow)
        points << p.x() << p.y();
    return {
        {QStringLiteral("position"), int(info.usedPosition)},
        {QStringLiteral("x"), info.offset.x()},
        {QStringLiteral("y"), info.offset.y()},
        {QStringLiteral("arrowShiftX"), info.arrowShift.x()},
        {QStringLiteral("arrowShiftY"), info.arrowShift.y()},
        {QStringLiteral("arrow"), points},
    };
}

QVariantList MenuGeometry::tileSequence(int entryCount) const
{
    QVariantList out;
    for (int i : ::tileSequence(entryCount))
        out.append(i);
    return out;
}

QVariantMap MenuGeometry::flow(const QVariantList &sizes, qreal maxWidth) const
{
    QList<QSizeF> boxes;
    boxes.reserve(sizes.size());
    for (const QVariant &s : sizes) {
        if (s.canConvert<QSizeF>() && s.typeId() == QMetaType::QSizeF) {
            boxes.append(s.toSizeF());
        } else {
            const QVariantMap m = s.toMap();
            boxes.append(QSizeF(m.value(QStringLiteral("width")).toReal(), m.value(QStringLiteral("height")).toReal()));
        }
    }
    const FlowLayout layout = flowLayout(boxes, maxWidth);
    QVariantList xs, ys;
    for (const QPointF &p : layout.positions) {
        xs.append(p.x());
        ys.append(p.y());
    }
    return {
        {QStringLiteral("x"), xs},
        {QStringLiteral("y"), ys},
        {QStringLiteral("width"), layout.size.width()},
        {QStringLiteral("height"), layout.size.height()},
    };
}
