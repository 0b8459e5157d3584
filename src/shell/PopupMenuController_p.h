#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Opens and closes a VymPopMenu's card on request. The flag says the menu is wanted open;
// it is not cleared when the card closes by a choice or an outside press.
class PopupMenuController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool menuIsShowing READ menuIsShowing NOTIFY changed)

public:
    explicit PopupMenuController(QObject *parent = nullptr) : QObject(parent) {}

    bool menuIsShowing() const { return m_showing; }

    // Both notify on every call, so a second showMenu() opens the card again.
    Q_INVOKABLE void showMenu();
    Q_INVOKABLE void hideMenu();

signals:
    void changed();

private:
    bool m_showing = false;
};
