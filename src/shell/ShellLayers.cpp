#include "shell/ShellLayers_p.h"

#include "core/UI.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace ShellLayers {

QQuickItem *layer(QQuickWindow *window, Kind kind)
{
    if (!window || !window->contentItem())
        return nullptr;
    // The root view's own layers, when it has them in this window.
    QQuickItem *own = kind == Menu ? UI::instance()->menuLayer() : UI::instance()->bannerLayer();
    if (own && own->window() == window)
        return own;
    QQuickItem *root = window->contentItem();
    const QString name = kind == Menu ? QStringLiteral("kavrel_menu_layer") : QStringLiteral("kavrel_banner_layer");
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
    }
    auto *item = new QQuickItem(root);
    item->setObjectName(name);
    // The controls' popup overlay sits at about a million; dialogs and toasts stay above.
    item->setZ(900000 + int(kind));
    const auto follow = [item, root] { item->setSize(root->size()); };
    follow();
    QObject::connect(root, &QQuickItem::widthChanged, item, follow);
    QObject::connect(root, &QQuickItem::heightChanged, item, follow);
    return item;
}

} // namespace ShellLayers
