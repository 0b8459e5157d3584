/*
 * Adapts the placement and flow calculations to types QML can pass and read. Each call builds its
 * input afresh, runs the plain C++ calculation and copies the result into a value type or list, so
 * no state is kept between calls.
 */
#include "shell/MenuGeometry_p.h"

#include "shell/MenuPlacement_p.h"

#include <QMarginsF>

namespace {

// Reads one number as the same margin on every side and a map by its keys, where a missing key
// counts as 0: {top: 8} gives 0, 8, 0, 0. Unset or unreadable values give no margins.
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

MenuPlace MenuGeometry::place(int position, QPointF anchorOffset, QSizeF anchorSize, QSizeF windowSize,
                                QSizeF cardSize, const QVariant &margin, const QVariant &safeArea) const
{
    VymMenuPositionInfo info;
    // QML passes a plain int, so a value outside the enum falls back to Top.
    info.position = position >= VymMenuPosition::Top && position <= VymMenuPosition::Right
                        ? static_cast<VymMenuPosition::Value>(position)
                        : VymMenuPosition::Top;
    info.anchorOffset = anchorOffset;
    info.anchorSize = anchorSize;
    info.windowSize = windowSize;
    info.cardSize = cardSize;
    info.margin = toMargins(margin);
    info.safeArea = toMargins(safeArea);
    // Must come before the reads below: usedPosition, offset and arrowShift are its results, and
    // arrow() depends on them too.
    info.cal();

    MenuPlace place;
    place.position = int(info.usedPosition);
    place.x = info.offset.x();
    place.y = info.offset.y();
    place.arrowShiftX = info.arrowShift.x();
    place.arrowShiftY = info.arrowShift.y();
    for (const QPointF &p : info.arrow())
        place.arrow << p.x() << p.y();
    return place;
}

QVariantList MenuGeometry::tileSequence(int entryCount) const
{
    QVariantList out;
    // The `::` is needed, because the member of the same name hides the free function.
    for (int i : ::tileSequence(entryCount))
        out.append(i);
    return out;
}

TileFlow MenuGeometry::flow(const QVariantList &sizes, qreal maxWidth) const
{
    QList<QSizeF> boxes;
    boxes.reserve(sizes.size());
    for (const QVariant &s : sizes)
        boxes.append(s.toSizeF());
    const FlowLayout layout = flowLayout(boxes, maxWidth);
    TileFlow flow;
    // Splits the points into parallel x and y lists that keep the order of `sizes`.
    for (const QPointF &p : layout.positions) {
        flow.x.append(p.x());
        flow.y.append(p.y());
    }
    flow.width = layout.size.width();
    flow.height = layout.size.height();
    return flow;
}
