#include "core/ScenePictures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

void ScenePictures::release()
{
    if (!qGuiApp)
        return;
    // Items the views' teardown deleted later still hold their pictures.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window that is never shown. Releasing its resources empties the picture cache of
    // what no item holds; the scene graph then queues those pictures' textures, and the
    // software one deletes the queue in the next sync, which a grab runs without a screen.
    // The GPU scene graphs delete their textures when their last window goes.
    QQuickWindow sink;
    sink.releaseResources();
    if (sink.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        sink.grabWindow();
}
