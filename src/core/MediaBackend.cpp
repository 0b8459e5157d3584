#include "core/MediaBackend.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace media {

namespace {

constexpr char kEntry[] = "kavrel_media_backend";

Backend *load()
{
    // Linked into the process already (a test or benchmark that links it), or beside
    // the program; the bare name last (the library path).
    if (auto entry = reinterpret_cast<KavrelMediaEntry>(::dlsym(RTLD_DEFAULT, kEntry)))
        return entry();
    const QString home = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    QString reason;
    for (const QString &name : {home + QStringLiteral("/libkavrel_media.so"), QStringLiteral("kavrel_media")}) {
        QLibrary library(name);
        if (auto entry = reinterpret_cast<KavrelMediaEntry>(library.resolve(kEntry)))
            return entry();
        reason = library.errorString();
    }
    qCWarning(lcApp).noquote() << QStringLiteral(
                                      "media library not loaded (no sound, camera, video stills or QR codes): ")
                                      + reason;
    return nullptr;
}

} // namespace

Backend *backend()
{
    static Backend *const loaded = load();
    return loaded;
}

} // namespace media
