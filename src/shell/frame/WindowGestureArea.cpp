/*
 * Watches the left button over an item and its children, reports the start of a drag and double
 * clicks, and can move the window along. Events of children come through childMouseEventFilter,
 * the area's own through the mouse handlers, and both feed observe, which holds the press point
 * and the gesture's flags. Children keep their events until a drag starts; then the area grabs the
 * mouse.
 */
#include "shell/frame/WindowGestureArea_p.h"

#include "core/AppWindowListener.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

WindowGestureArea::WindowGestureArea(QQuickItem *parent) : QQuickItem(parent)
{
    // Without the filter, a press that a child control accepts would not be seen here.
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowGestureArea::setMoveWindow(bool on)
{
    if (m_moveWindow == on)
        return;
    m_moveWindow = on;
    emit moveWindowChanged();
}

bool WindowGestureArea::ownedByNestedArea(QQuickItem *item) const
{
    // Walks up from the item to this area. An area found on the way, the item itself included,
    // handles the gesture, so one drag is not started twice.
    for (QQuickItem *p = item; p && p != this; p = p->parentItem()) {
        if (qobject_cast<WindowGestureArea *>(p))
            return true;
    }
    return false;
}

// Returns true just for the move that starts a drag, which tells the filter to take the mouse.
bool WindowGestureArea::observe(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragging = false;
            m_pressAt = mouse->scenePosition();
        }
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || m_dragging || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPointF d = mouse->scenePosition() - m_pressAt;
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        // Each axis is tested alone and must exceed the threshold: at 10, a move by (10, 10) is
        // still a click, one by (11, 0) a drag.
        if (qAbs(d.x()) <= threshold && qAbs(d.y()) <= threshold)
            return false;
        m_dragging = true;
        emit dragStarted();
        if (m_moveWindow)
            AppWindowListener::getInstance()->startDrag();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        m_dragging = false;
        return false;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() == Qt::LeftButton)
            emit doubleClicked();
        return false;
    default:
        return false;
    }
}

bool WindowGestureArea::childMouseEventFilter(QQuickItem *item, QEvent *event)
{
    // Other event types reach this filter too, and observe casts to QMouseEvent, so they are
    // turned away first.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    if (ownedByNestedArea(item))
        return false;
    if (observe(event)) {
        // The control under the pointer lets go; the rest of the gesture is ours.
        grabMouse();
        return true;
    }
    return false;
}

void WindowGestureArea::mousePressEvent(QMouseEvent *event)
{
    // The result is not needed, as the area already receives these events. Accepting the press is
    // what brings it the moves and the release.
    observe(event);
    event->accept();
}

void WindowGestureArea::mouseMoveEvent(QMouseEvent *event)
{
    observe(event);
    event->accept();
}

void WindowGestureArea::mouseReleaseEvent(QMouseEvent *event)
{
    observe(event);
    event->accept();
}

void WindowGestureArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    observe(event);
    event->accept();
}

void WindowGestureArea::mouseUngrabEvent()
{
    // Once the grab is lost the release may never arrive, so the gesture is ended here; otherwise
    // a later move could still count as part of it.
    m_pressed = false;
    m_dragging = false;
}
