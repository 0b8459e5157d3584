#include "core/MediaSetup.h"

#include "core/MediaBackend.h"

MediaSetup::MediaSetup(QObject *parent)
    : QObject(parent)
{
    if (media::Backend *backend = media::backend())
        backend->prepareMultimedia();
}
