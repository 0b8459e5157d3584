/*
 * Installs one shared object as an event filter on the application, where it sees events before
 * their receivers do and counts the mouse moves.
 */
#include "shell/PointerMoves_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>

PointerMoves::PointerMoves(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

PointerMoves *PointerMoves::instance()
{
    static PointerMoves *const moves = new PointerMoves;
    return moves;
}

PointerMoves *PointerMoves::create(QQmlEngine *, QJSEngine *)
{
    PointerMoves *moves = instance();
    // Keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(moves, QJSEngine::CppOwnership);
    return moves;
}

bool PointerMoves::eventFilter(QObject *watched, QEvent *event)
{
    // What the platform delivers to a window; Qt Quick's own hover events go to items.
    if (event->type() == QEvent::MouseMove && event->spontaneous() && watched->isWindowType())
        ++m_serial;
    // Never consumes the event, so delivery goes on unchanged.
    return false;
}
