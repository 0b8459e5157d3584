/*
 * Keeps downloaded web files on disk under names derived from their addresses and hands them to
 * C++ callers and to QML images. A request first looks for the file; if it is absent, the request
 * joins a download already running for the address or starts one, and the waiters are woken by a
 * signal. The table of running downloads is the shared state and has no lock, so fetches belong on
 * the cache's own thread; image responses therefore queue their fetch there. Files stay until the
 * folder is cleared, with no expiry or size limit.
 */
#include "core/HttpFileCache.h"

#include "core/Log.h"
#include "core/Request.h"
#include "core/Session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QCoroSignal>

// State of one download, shared by the fetch that runs it and those that wait. Shared ownership
// keeps it valid for waiters after it has left the table.
class HttpFileCache::Pending : public QObject
{
    Q_OBJECT
public:
    // Set before finished() is emitted. The signal comes once, so a caller arriving later must
    // test this instead of waiting.
    bool done = false;
    QString path;
    Session::Guard session;
signals:
    void finished();
};

namespace {
bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}
} // namespace

HttpFileCache::HttpFileCache(QObject *parent) : QObject(parent) {}

HttpFileCache *HttpFileCache::instance()
{
    // If the cache is destroyed, the pointer turns null and the next call builds a new one.
    static QPointer<HttpFileCache> cache;
    if (!cache) {
        cache = new HttpFileCache;
        // The QML engine would otherwise take ownership of the singleton and delete it while C++
        // code still uses it.
        QQmlEngine::setObjectOwnership(cache, QQmlEngine::CppOwnership);
    }
    return cache;
}

HttpFileCache *HttpFileCache::create(QQmlEngine *, QJSEngine *)
{
    return instance();
}

QString HttpFileCache::folder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("http_cache"));
}

void HttpFileCache::setFolder(const QString &folder)
{
    // Existing files are not moved, and an empty value brings the default folder back.
    m_folder = folder;
}

QString HttpFileCache::fileNameOf(const QString &address)
{
    QString name = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The extension helps image decoders and the system's openers; only a short
    // alphanumeric one is kept, so nothing of the address can shape the path.
    static const QRegularExpression safeSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(QUrl(address).path()).suffix();
    if (safeSuffix.match(suffix).hasMatch())
        name += QLatin1Char('.') + suffix.toLower();
    return name;
}

QString HttpFileCache::pathFor(const QString &address) const
{
    return QDir(folder()).filePath(fileNameOf(address));
}

QString HttpFileCache::cachedPath(const QString &address) const
{
    if (!isHttp(QUrl(address)))
        return {};
    const QString path = pathFor(address);
    return QFileInfo(path).isFile() ? path : QString();
}

QUrl HttpFileCache::cachedUrl(const QString &address) const
{
    const QString path = cachedPath(address);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QCoro::Task<QString> HttpFileCache::fetch(QString address)
{
    if (!isHttp(QUrl(address)))
        co_return QString();
    const QString existing = cachedPath(address);
    if (!existing.isEmpty())
        co_return existing;

    // A download of an earlier session writes nothing: this session starts its own.
    if (const auto running = m_pending.value(address); running && running->session.alive()) {
        // The local shared pointer keeps the download's state alive during the wait, even after
        // the table drops it.
        if (!running->done)
            co_await qCoro(running.get(), &Pending::finished);
        co_return QString(running->path); // a copy: QCoro moves from lvalues
    }

    // The cache may be destroyed while the download is awaited; after that point its members are
    // reached only through this pointer.
    QPointer<HttpFileCache> self(this);
    const auto pending = std::make_shared<Pending>();
    // Entered before the first await, so a second fetch of the address joins this download. It
    // also replaces the entry of an ended session.
    m_pending.insert(address, pending);
    const QString target = pathFor(address);
    try {
        // Avatars and pictures of a session that ended meanwhile stay out of the cache.
        // The check is named before the await: g++ 12 destroys a capturing lambda
        // inside a co_await expression twice.
        const Session::Guard session = pending->session;
        std::function<bool()> stillWanted = [session] { return session.alive(); };
        co_await Request::download(address, target, {}, std::move(stillWanted));
        // Set only on success, so after a failure the starter and the waiters all get an empty
        // path.
        pending->path = target;
    } catch (const RequestError &) {
        qCInfo(lcCache) << "could not cache" << QUrl(address).path();
    }
    pending->done = true;
    // A newer session may have put its own download under this address meanwhile; that entry must
    // stay.
    if (self && self->m_pending.value(address) == pending)
        self->m_pending.remove(address);
    emit pending->finished();
    co_return QString(pending->path); // a copy: later waiters still read it
}

void HttpFileCache::prefetch(const QString &address)
{
    // The pointer and address are parameters, not captures: the coroutine's frame holds copies of
    // them, while the lambda object is gone after the first suspension.
    [](QPointer<HttpFileCache> self, QString address) -> QCoro::Task<void> {
        const QString path = co_await self->fetch(address);
        if (self)
            emit self->cached(address, path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    }(this, address);
}

void HttpFileCache::clear()
{
    QDir dir(folder());
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

void HttpFileCache::installImageProvider(QQmlEngine *engine)
{
    engine->addImageProvider(QLatin1String(kProviderName), new HttpCacheImageProvider);
}

namespace {
class CacheImageResponse : public QQuickImageResponse
{
public:
    CacheImageResponse(const QString &address, const QSize &requestedSize) : m_requestedSize(requestedSize)
    {
        // The cache and the network live on the UI thread; the provider may be asked
        // from a loader thread.
        QPointer<CacheImageResponse> self(this);
        // The response returns at once and the fetch runs later on the cache's thread.
        QMetaObject::invokeMethod(
            HttpFileCache::instance(),
            [self, address] {
                [](QPointer<CacheImageResponse> self, QString address) -> QCoro::Task<void> {
                    const QString path = co_await HttpFileCache::instance()->fetch(address);
                    // The engine may have dropped the response during the download.
                    if (self)
                        self->load(path);
                }(self, address);
            },
            Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override { return m_error; }

private:
    void load(const QString &path)
    {
        if (path.isEmpty()) {
            m_error = QStringLiteral("not available");
        } else {
            QImageReader reader(path);
            // Set before read() so that the decoder can scale while decoding: a 400x200 picture
            // asked for at 100x100 is read as 100x50.
            if (m_requestedSize.isValid() && reader.size().isValid())
                reader.setScaledSize(reader.size().scaled(m_requestedSize, Qt::KeepAspectRatio));
            m_image = reader.read();
            if (m_image.isNull())
                m_error = reader.errorString();
        }
        // Emitted on failure too, since the engine waits for it before asking for the texture or
        // the error.
        emit finished();
    }

    QSize m_requestedSize;
    QImage m_image;
    QString m_error;
};
} // namespace

QQuickImageResponse *HttpCacheImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new CacheImageResponse(QUrl::fromPercentEncoding(id.toUtf8()), requestedSize);
}

#include "HttpFileCache.moc"
