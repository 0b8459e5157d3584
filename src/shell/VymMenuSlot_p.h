#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
#include <QQuickWindow>
class VymMenuSlot;

// The full-window entry that holds the open card and tells presses outside it. While it
// is open, Escape closes the menu before any shortcut of the views beneath sees it; the
// keyboard focus stays where it was (a text row keeps the selection its menu acts on).
class MenuSlotEntry : public QQuickItem
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    MenuSlotEntry(VymMenuSlot *slot, bool barrier, QQuickItem *parent);
    bool barrier() const { return m_barrier; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<VymMenuSlot> m_slot;
    bool m_barrier;
};

// At most one menu card shown through showVymMenuWidget is open in the whole application.
class VymMenuSlot : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Window rectangle of the card laid out last (arrow excluded); every card's layout writes it.
    Q_PROPERTY(QRectF menuRect READ menuRect WRITE setMenuRect NOTIFY menuRectChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QQuickItem *openMenu READ openMenu NOTIFY openChanged)
    // The window of the root view; used when an opening names no context.
    Q_PROPERTY(QQuickWindow *rootWindow READ rootWindow WRITE setRootWindow NOTIFY rootWindowChanged)

public:
    static VymMenuSlot *instance();
    static VymMenuSlot *create(QQmlEngine *, QJSEngine *);

    QRectF menuRect() const { return m_menuRect; }
    void setMenuRect(const QRectF &r);
    bool isOpen() const { return !m_entry.isNull(); }
    QQuickItem *openMenu() const { return m_menu; }
    QQuickWindow *rootWindow() const { return m_rootWindow; }
    void setRootWindow(QQuickWindow *w);

    // Replaces the open card by `menu` (a full-window card view, which the slot now owns).
    // `context` picks the window; without it the root window is used.
    Q_INVOKABLE void showVymMenuWidget(QQuickItem *menu, bool barrier = true, QQuickItem *context = nullptr);
    Q_INVOKABLE void hideVymMenu();

    // A guard that tells whether `object` still exists when an awaited builder completes.
    Q_INVOKABLE QObject *watch(QObject *object);

signals:
    void menuRectChanged();
    void openChanged();
    void rootWindowChanged();

private:
    explicit VymMenuSlot(QObject *parent = nullptr) : QObject(parent) {}
    QQuickWindow *pickWindow(QQuickItem *context) const;

    QPointer<MenuSlotEntry> m_entry;
    QPointer<QQuickItem> m_menu;
    QPointer<QQuickWindow> m_rootWindow;
    QRectF m_menuRect;
};
