#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The frameless window's title area. It watches the presses of everything inside it
// without taking them: a drag that starts anywhere on it moves the window (the control
// under the pointer lets go), a double-click emits doubleClicked. A nested area owns
// the gestures that start inside it.
class WindowGestureArea : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // Off: the drag is only reported, the window stays (tests, embedding).
    Q_PROPERTY(bool moveWindow READ moveWindow WRITE setMoveWindow NOTIFY moveWindowChanged)

public:
    explicit WindowGestureArea(QQuickItem *parent = nullptr);

    bool moveWindow() const { return m_moveWindow; }
    void setMoveWindow(bool on);

signals:
    void doubleClicked();
    void dragStarted();
    void moveWindowChanged();

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    // True when the gesture became a window drag.
    bool observe(QEvent *event);
    bool ownedByNestedArea(QQuickItem *item) const;

    bool m_moveWindow = true;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt; // scene position of the press
};
