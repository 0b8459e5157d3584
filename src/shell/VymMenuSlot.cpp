/*
 * Shows menu cards in a full-size entry on the menu layer of a window, one at a time, and closes
 * the open one on Escape, on a press outside it or when another is shown. Showing closes the old
 * card, finds a window, then builds the entry and makes it the menu's parent, so that deleting the
 * entry deletes the menu too. The entry tests presses against the rectangle that the card's layout
 * wrote into the shared slot.
 */
#include "shell/VymMenuSlot_p.h"

#include "core/Log.h"
#include "shell/ObjectGuard_p.h"
#include "shell/ShellLayers_p.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>

MenuSlotEntry::MenuSlotEntry(VymMenuSlot *slot, bool barrier, QQuickItem *parent)
    : QQuickItem(parent), m_slot(slot), m_barrier(barrier)
{
    setAcceptedMouseButtons(Qt::AllButtons);
    // Ends with the entry.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool MenuSlotEntry::eventFilter(QObject *, QEvent *event)
{
    // The filter sits on the application, so events of other objects pass here too. The type test
    // must come before the cast, which is valid for key events alone. An entry already hidden but
    // not yet deleted lets Escape through.
    const auto type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !isVisible() || !m_slot
        || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return false;
    // Claimed first, so that no shortcut (a popup's own Escape) takes it; then the key
    // itself closes the menu.
    event->accept();
    if (type == QEvent::KeyPress)
        m_slot->hideVymMenu();
    return true;
}

void MenuSlotEntry::mousePressEvent(QMouseEvent *event)
{
    // The recorded rectangle is in window coordinates.
    const bool outside = !m_slot || !m_slot->menuRect().contains(event->scenePosition());
    // Hiding deletes this entry later, not now, so m_barrier can still be read below.
    if (outside && m_slot)
        m_slot->hideVymMenu();
    // A press on the card's own padding never reaches what lies beneath;
    // an outside press does when there is no barrier.
    if (outside && !m_barrier)
        event->ignore();
    else
        event->accept();
}

void MenuSlotEntry::wheelEvent(QWheelEvent *event)
{
    // With a barrier the views beneath do not scroll; without one the wheel passes on to them.
    if (m_barrier)
        event->accept();
    else
        event->ignore();
}

VymMenuSlot *VymMenuSlot::instance()
{
    static VymMenuSlot *const slot = new VymMenuSlot;
    return slot;
}

VymMenuSlot *VymMenuSlot::create(QQmlEngine *, QJSEngine *)
{
    VymMenuSlot *slot = instance();
    // The static slot is shared with C++ callers, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(slot, QJSEngine::CppOwnership);
    return slot;
}

void VymMenuSlot::setMenuRect(const QRectF &r)
{
    if (r == m_menuRect)
        return;
    m_menuRect = r;
    emit menuRectChanged();
}

void VymMenuSlot::setRootWindow(QQuickWindow *w)
{
    if (w == m_rootWindow)
        return;
    m_rootWindow = w;
    emit rootWindowChanged();
}

QQuickWindow *VymMenuSlot::pickWindow(QQuickItem *context) const
{
    // The context's own window wins, then the root window, then the first Qt Quick window found
    // among the top-level ones.
    if (context && context->window())
        return context->window();
    if (m_rootWindow)
        return m_rootWindow;
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (auto *qw = qobject_cast<QQuickWindow *>(w))
            return qw;
    }
    return nullptr;
}

void VymMenuSlot::showVymMenuWidget(QQuickItem *menu, bool barrier, QQuickItem *context)
{
    // A null menu returns before the hide, so a card that is open stays open.
    if (!menu)
        return;
    hideVymMenu();
    QQuickItem *layer = ShellLayers::layer(pickWindow(context), ShellLayers::Menu);
    if (!layer) {
        qCWarning(lcMenu) << "no window to show the menu in";
        // The slot owns the menu even when it cannot be shown, so it is disposed of here.
        menu->deleteLater();
        return;
    }
    auto *entry = new MenuSlotEntry(this, barrier, layer);
    entry->setSize(layer->size());
    // The entry is the connection's context, so the link ends with it.
    connect(layer, &QQuickItem::widthChanged, entry, [entry, layer] { entry->setSize(layer->size()); });
    connect(layer, &QQuickItem::heightChanged, entry, [entry, layer] { entry->setSize(layer->size()); });

    // Without this the script engine could collect a menu that QML created while it is still open.
    // The object parent then decides its lifetime, the parent item where it is drawn.
    QJSEngine::setObjectOwnership(menu, QJSEngine::CppOwnership);
    menu->setParent(entry);
    menu->setParentItem(entry);
    menu->setPosition(QPointF());
    menu->setSize(entry->size());
    connect(entry, &QQuickItem::widthChanged, menu, [menu, entry] { menu->setSize(entry->size()); });
    connect(entry, &QQuickItem::heightChanged, menu, [menu, entry] { menu->setSize(entry->size()); });

    m_entry = entry;
    m_menu = menu;
    emit openChanged();
}

void VymMenuSlot::hideVymMenu()
{
    if (!m_entry)
        return;
    MenuSlotEntry *entry = m_entry;
    // Cleared before the entry is hidden and the signal goes out: a nested call returns at the
    // top, and listeners read the closed state.
    m_entry = nullptr;
    m_menu = nullptr;
    // The row whose action closed the menu is still on the stack: delete later, never now.
    entry->setVisible(false);
    entry->setParentItem(nullptr);
    entry->deleteLater();
    emit openChanged();
}

QObject *VymMenuSlot::watch(QObject *object)
{
    auto *guard = new ObjectGuard(object);
    // No C++ code deletes the guard; the script engine collects it once no script refers to it.
    QJSEngine::setObjectOwnership(guard, QJSEngine::JavaScriptOwnership);
    return guard;
}
