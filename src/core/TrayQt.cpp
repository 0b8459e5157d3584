#include "core/Tray.h"

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

QtTray::QtTray(QObject *parent) : Tray(parent), m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The right button (Context) opens the menu by itself.
        if (reason == QSystemTrayIcon::Trigger)
            emit leftClicked();
    });
}

QtTray::~QtTray()
{
    m_icon->hide();
}

void QtTray::setIcon(const QString &path)
{
    // Both icons are decoded once; the flicker swaps them every half second.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(path);
    if (it == icons.end())
        it = icons.insert(path, QIcon(path));
    m_icon->setIcon(*it);
}

void QtTray::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void QtTray::setMenu(const QList<TrayMenuItem> &items)
{
    auto menu = std::make_unique<QMenu>();
    for (const auto &item : items) {
        if (item.separator) {
            menu->addSeparator()->setEnabled(false);
            continue;
        }
        QAction *action = menu->addAction(item.label);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { emit menuTriggered(key); });
    }
    m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void QtTray::show()
{
    m_icon->show();
}

bool QtTray::isShown() const
{
    // The tray host can go away after start (a panel restarts or is removed).
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<Tray> QtTray::createForDesktop()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<QtTray>();
    return std::make_unique<NullTray>();
}
