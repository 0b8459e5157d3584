#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QMenu;
class QQmlEngine;
class QJSEngine;
class VymMenuElement;

// One entry of the platform's context menu, converted from a menu element.
struct NativeMenuEntry
{
    enum Kind { Action, Submenu, Separator };
    Kind kind = Action;
    QString text;
    QString icon; // the element's glyph; its image is never shown natively
    QPointer<VymMenuElement> element;
    QList<NativeMenuEntry> children;
};

// Items with children become submenus, other items actions, separators separators;
// anything else is skipped.
QList<NativeMenuEntry> makeDesktopMenu(const QList<QObject *> &elements);

// The platform's context-menu facility.
class NativeMenuPresenter
{
public:
    virtual ~NativeMenuPresenter() = default;
    // Shows the menu at a screen point without blocking. keepAlive must be held until
    // the menu is gone: it keeps the entries the actions run alive.
    virtual void popup(const QList<NativeMenuEntry> &entries, const QPoint &screenPos, const QVariant &keepAlive) = 0;
};

// The desktop's native menu: a widgets QMenu.
class QMenuPresenter : public NativeMenuPresenter
{
public:
    void popup(const QList<NativeMenuEntry> &entries, const QPoint &screenPos, const QVariant &keepAlive) override;
    // Fills `menu` with the entries; chosen actions run their element's tap.
    static void fill(QMenu *menu, const QList<NativeMenuEntry> &entries);
};

// QML face of the native context menu.
class NativeContextMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static NativeContextMenu *instance();
    static NativeContextMenu *create(QQmlEngine *, QJSEngine *);

    // Replaces the presenter (tests install a fake); nullptr restores the QMenu one.
    static void setPresenter(std::unique_ptr<NativeMenuPresenter> presenter);

    // entries: a list of VymMenuElement; screenPos in screen coordinates.
    Q_INVOKABLE void popup(const QJSValue &entries, QPointF screenPos);

private:
    explicit NativeContextMenu(QObject *parent = nullptr) : QObject(parent) {}
};
