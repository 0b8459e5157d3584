/*
 * Adds one banner wrapper to a window's content item and keeps it the same size; a repeated call
 * finds the existing wrapper and does nothing.
 */
#include "shell/ShellSetup.h"

#include "shell/InAppNotification.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace ShellSetup {

void install(QQuickWindow *window)
{
    if (!window || InAppNotification::of(window->contentItem()))
        return;
    QQuickItem *root = window->contentItem();
    auto *banner = new InAppNotification(root);
    banner->setZ(1000);
    const auto fit = [banner, root] { banner->setSize(root->size()); };
    fit();
    // With the banner as context, both connections end when it is destroyed.
    QObject::connect(root, &QQuickItem::widthChanged, banner, fit);
    QObject::connect(root, &QQuickItem::heightChanged, banner, fit);
}

} // namespace ShellSetup
