/*
 * Turns a QML list of menu elements into a native popup menu. popup() collects the objects from
 * the JavaScript list, makeDesktopMenu() converts them into a tree of plain entries, and the
 * current presenter shows that tree. The default presenter builds a QMenu that deletes itself
 * after hiding and passes a chosen action on to its element. The presenter is shared by the whole
 * process and can be replaced.
 */
#include "shell/NativeContextMenu_p.h"

#include "shell/VymMenuElement_p.h"

#include <QFont>
#include <QIcon>
#include <QJSEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

// Created on first use. Returned by reference so that setPresenter() can replace the stored
// pointer.
std::unique_ptr<NativeMenuPresenter> &presenterSlot()
{
    static std::unique_ptr<NativeMenuPresenter> presenter = std::make_unique<QMenuPresenter>();
    return presenter;
}

// The glyph drawn as a small icon, so the native menu shows the same picture as the card.
QIcon glyphIcon(const QString &glyph)
{
    if (glyph.isEmpty())
        return {};
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = p.font();
    f.setPixelSize(24);
    p.setFont(f);
    p.setPen(QColor(kDefaultMenuTextColor));
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}

} // namespace

QList<NativeMenuEntry> makeDesktopMenu(const QList<QObject *> &elements)
{
    QList<NativeMenuEntry> out;
    for (QObject *o : elements) {
        auto *element = qobject_cast<VymMenuElement *>(o);
        if (!element)
            continue;
        NativeMenuEntry entry;
        entry.text = element->text();
        entry.element = element;
        // The separator test comes first, so a separator's children are ignored. An element with
        // children becomes a submenu, which only opens: its glyph is not carried over and its own
        // trigger is not connected.
        if (element->isSeparator()) {
            entry.kind = NativeMenuEntry::Separator;
        } else if (const auto children = element->entries(); !children.isEmpty()) {
            entry.kind = NativeMenuEntry::Submenu;
            QList<QObject *> sub(children.cbegin(), children.cend());
            entry.children = makeDesktopMenu(sub);
        } else {
            entry.kind = NativeMenuEntry::Action;
            entry.icon = element->icon();
        }
        out.append(entry);
    }
    return out;
}

void QMenuPresenter::fill(QMenu *menu, const QList<NativeMenuEntry> &entries)
{
    for (const NativeMenuEntry &e : entries) {
        switch (e.kind) {
        case NativeMenuEntry::Separator:
            menu->addSeparator();
            break;
        case NativeMenuEntry::Submenu:
            fill(menu->addMenu(e.text), e.children);
            break;
        case NativeMenuEntry::Action: {
            QAction *action = menu->addAction(glyphIcon(e.icon), e.text);
            // A guarded pointer, as the element may be destroyed while the menu is open; the
            // handler then does nothing.
            QPointer<VymMenuElement> element = e.element;
            QObject::connect(action, &QAction::triggered, action, [element] {
                // On the loop's next turn, once the menu is gone: an entry may open a
                // modal dialog, whose event loop would delete the menu while the menu's
                // own handler is still running.
                if (element)
                    QMetaObject::invokeMethod(element, &VymMenuElement::trigger, Qt::QueuedConnection);
            });
            break;
        }
        }
    }
}

void QMenuPresenter::popup(const QList<NativeMenuEntry> &entries, const QPoint &screenPos, const QVariant &keepAlive)
{
    auto *menu = new QMenu;
    // The actions are triggered after the menu hides; the entries must live until then.
    menu->setProperty("_kavrelEntries", keepAlive);
    fill(menu, entries);
    // aboutToHide comes before the chosen action's triggered signal, so deleting at once would
    // lose the choice. deleteLater waits for the event loop.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(screenPos);
}

NativeContextMenu *NativeContextMenu::instance()
{
    static NativeContextMenu *const menu = new NativeContextMenu;
    return menu;
}

NativeContextMenu *NativeContextMenu::create(QQmlEngine *, QJSEngine *)
{
    NativeContextMenu *m = instance();
    // The instance is shared and static, so the QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(m, QJSEngine::CppOwnership);
    return m;
}

void NativeContextMenu::setPresenter(std::unique_ptr<NativeMenuPresenter> presenter)
{
    presenterSlot() = presenter ? std::move(presenter) : std::make_unique<QMenuPresenter>();
}

void NativeContextMenu::popup(const QJSValue &entries, QPointF screenPos)
{
    QList<QObject *> elements;
    // A value without a length reads as 0 and gives no elements; list items that are not QObjects
    // are dropped.
    const int n = entries.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) {
        if (QObject *o = entries.property(quint32(i)).toQObject())
            elements.append(o);
    }
    // The list itself goes along as keepAlive, so its references to the elements last as long as
    // the presenter holds it.
    presenterSlot()->popup(makeDesktopMenu(elements), screenPos.toPoint(), QVariant::fromValue(entries));
}
