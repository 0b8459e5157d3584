/*
 * Stores what a menu entry shows and announces edits through one shared changed() signal. The
 * setters store first and mostly stay silent when the value is the same, which keeps bindings from
 * re-evaluating for nothing. Children are held by weak pointers, and QML reaches them through
 * static list callbacks that recover the element from the list's object.
 */
#include "shell/VymMenuElement_p.h"

void VymMenuElement::setText(const QString &t)
{
    if (t == m_text)
        return;
    m_text = t;
    emit changed();
}

void VymMenuElement::setIcon(const QString &i)
{
    if (i == m_icon)
        return;
    m_icon = i;
    emit changed();
}

void VymMenuElement::setImage(const QString &i)
{
    if (i == m_image)
        return;
    m_image = i;
    emit changed();
}

void VymMenuElement::setImageSize(qreal s)
{
    // Against 0, qFuzzyCompare matches only an exact 0, so any real size replaces the default.
    if (qFuzzyCompare(s, m_imageSize))
        return;
    m_imageSize = s;
    emit changed();
}

void VymMenuElement::setView(QQmlComponent *v)
{
    if (v == m_view)
        return;
    m_view = v;
    emit changed();
}

QList<VymMenuElement *> VymMenuElement::entries() const
{
    QList<VymMenuElement *> out;
    for (const auto &c : m_children) {
        if (c)
            out.append(c.data());
    }
    return out;
}

void VymMenuElement::appendEntry(VymMenuElement *e)
{
    if (!e)
        return;
    // Only a weak pointer is kept: the list does not own the entry or check for duplicates.
    m_children.append(e);
    emit changed();
}

QQmlListProperty<VymMenuElement> VymMenuElement::childrenProperty()
{
    return QQmlListProperty<VymMenuElement>(this, nullptr, &appendChild, &countChildren, &childAt, &clearChildren);
}

void VymMenuElement::appendChild(QQmlListProperty<VymMenuElement> *list, VymMenuElement *e)
{
    static_cast<VymMenuElement *>(list->object)->appendEntry(e);
}

qsizetype VymMenuElement::countChildren(QQmlListProperty<VymMenuElement> *list)
{
    // Count and index both use the filtered list and so agree: for [A, destroyed, B] the count is
    // 2 and index 1 is B.
    return static_cast<VymMenuElement *>(list->object)->entries().size();
}

VymMenuElement *VymMenuElement::childAt(QQmlListProperty<VymMenuElement> *list, qsizetype i)
{
    const auto all = static_cast<VymMenuElement *>(list->object)->entries();
    return i >= 0 && i < all.size() ? all.at(i) : nullptr;
}

void VymMenuElement::clearChildren(QQmlListProperty<VymMenuElement> *list)
{
    auto *self = static_cast<VymMenuElement *>(list->object);
    // Forgets the entries without deleting them.
    self->m_children.clear();
    emit self->changed();
}

void VymMenuItem::setPadding(qreal p)
{
    // Sets all four sides under one signal, which is sent even when nothing changed.
    m_left = m_top = m_right = m_bottom = p;
    emit changed();
}

void VymMenuItem::setSide(qreal &side, qreal p)
{
    if (qFuzzyCompare(side, p))
        return;
    side = p;
    emit changed();
}

void VymMenuSeparator::setColor(const QColor &c)
{
    // The colour starts invalid, meaning none given; setting an invalid one makes hasColor() false
    // again.
    if (c == m_color)
        return;
    m_color = c;
    emit changed();
}

void VymMenuSeparator::setWidth(qreal w)
{
    if (qFuzzyCompare(w, m_width))
        return;
    m_width = w;
    emit changed();
}

void VymMenuSeparator::setHeight(qreal h)
{
    if (qFuzzyCompare(h, m_height))
        return;
    m_height = h;
    emit changed();
}
