#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

struct TrayMenuItem
{
    QString key;   // empty for a separator
    QString label; // already localised
    bool separator = false;
};

// The system-tray icon. Where the desktop has no tray host the icon is a NullTray,
// which accepts every call and shows nothing.
class Tray : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void show() = 0;
    // The icon is on screen: a tray host exists and show() was called. Only then can a
    // hidden window be brought back through it.
    virtual bool isShown() const = 0;

signals:
    // A left-button click on the icon.
    void leftClicked();
    // A menu item was chosen.
    void menuTriggered(const QString &key);
};

class NullTray : public Tray
{
    Q_OBJECT

public:
    using Tray::Tray;
    void setIcon(const QString &) override {}
    void setToolTip(const QString &) override {}
    void setMenu(const QList<TrayMenuItem> &) override {}
    void show() override {}
    bool isShown() const override { return false; }
};

// QSystemTrayIcon with a QMenu; the right button opens the menu.
class QtTray : public Tray
{
    Q_OBJECT

public:
    explicit QtTray(QObject *parent = nullptr);
    ~QtTray() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void show() override;
    bool isShown() const override;

    // A QtTray where a tray host exists, a NullTray otherwise.
    static std::unique_ptr<Tray> createForDesktop();

private:
    QSystemTrayIcon *m_icon;
    std::unique_ptr<QMenu> m_menu;
};
