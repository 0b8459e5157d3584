#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Counts the pointer's real moves over the application's windows. A hover that Qt Quick
// tells an item that appeared under a still pointer comes from the place of the last move,
// which may be far from the pointer by now (the window moved or changed size since): an
// item made after the last move has seen no real hover yet.
class PointerMoves : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PointerMoves *instance();
    static PointerMoves *create(QQmlEngine *, QJSEngine *);

    // Grows by one with every move; read, not bound (it changes with every move).
    Q_INVOKABLE int serial() const { return m_serial; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PointerMoves(QObject *parent = nullptr);
    int m_serial = 0;
};
