/*
 * Fetches avatar pictures, decodes them on worker threads and paints them clipped to a circle. An
 * item's load asks the shared cache for its address; the cache answers at once from memory, or
 * queues the caller and starts one read or download. The bytes then go through decode to finish,
 * which stores the picture and answers everyone waiting. Once a caller is queued, each path must
 * end in finish, or later requests for that address would wait forever.
 */
#include "shell/AvatarImage_p.h"

#include "shell/ImageSource_p.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QImage decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is asked before decoding, so a large picture is decoded straight to its reduced
    // size: 2000x1000 becomes 512x256. If the format reports no size, it is decoded in full.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > PictureCache::maxSide || size.height() > PictureCache::maxSide))
        reader.setScaledSize(size.scaled(PictureCache::maxSide, PictureCache::maxSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

PictureCache *PictureCache::instance()
{
    static PictureCache *const cache = new PictureCache;
    return cache;
}

PictureCache::PictureCache(QObject *parent) : QObject(parent)
{
    m_cache.setMaxCost(48 * 1024); // kilobytes
}

void PictureCache::fetch(const QUrl &url, QNetworkAccessManager *nam, QObject *context,
                         std::function<void(const QImage &)> done)
{
    if (const QImage *hit = m_cache.object(url)) {
        done(*hit);
        return;
    }
    // This must be asked before the next line, whose operator[] creates the entry. An existing
    // entry means a load is already running, and its finish will answer this caller too.
    const bool started = m_waiting.contains(url);
    m_waiting[url].append({context, std::move(done)});
    if (started)
        return;

    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        auto *watcher = new QFutureWatcher<QByteArray>(this);
        // Connected before setFuture, so a read that ends quickly cannot be missed.
        connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher, url] {
            const QByteArray bytes = watcher->result();
            watcher->deleteLater();
            decode(url, bytes);
        });
        watcher->setFuture(QtConcurrent::run([path] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || f.size() > maxBytes)
                return QByteArray();
            return f.readAll();
        }));
        return;
    }

    if (!nam) {
        finish(url, {});
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = nam->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 when the length is unknown, so the bytes received are checked as well. abort
        // makes the reply finish with an error, which answers the waiters with a null picture.
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish(url, {});
            return;
        }
        decode(url, reply->readAll());
    });
}

// Reading and decoding run on Qt's global thread pool: plain data in, a QImage out through
// the watcher, so nothing of the UI thread is touched there (the thread rule in README.md).
void PictureCache::decode(const QUrl &url, const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        finish(url, {});
        return;
    }
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        finish(url, image);
    });
    watcher->setFuture(QtConcurrent::run(decodePicture, bytes));
}

void PictureCache::finish(const QUrl &url, const QImage &image)
{
    // The cost is in kilobytes, at least 1: a 512x512 picture with 4 bytes per pixel costs 1024,
    // so 48 of them fill the cache. Failures are not stored, so a later fetch tries again.
    if (!image.isNull())
        m_cache.insert(url, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    // The list is removed before the callbacks run, so one of them may call fetch for the same
    // address without touching the list being walked.
    const QList<Waiter> waiters = m_waiting.take(url);
    for (const Waiter &w : waiters) {
        if (w.context)
            w.done(image);
    }
}

AvatarImage::AvatarImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Nothing to draw until a picture is there: without a picture the item would still put
    // a transparent texture over the letter avatar, blended at every frame.
    setFlag(ItemHasContents, false);
}

void AvatarImage::show(const QImage &image)
{
    m_image = image;
    // The update comes first: it marks the drawing to be redone, and with the flag off the
    // item's node is then dropped.
    if (flags() & ItemHasContents)
        update();
    setFlag(ItemHasContents, !m_image.isNull());
    if (!m_image.isNull())
        update();
}

void AvatarImage::setSource(const QString &s)
{
    if (s == m_source)
        return;
    m_source = s;
    emit sourceChanged();
    // Before completion the source is only kept; componentComplete then loads it once.
    if (isComponentComplete())
        load();
}

void AvatarImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void AvatarImage::setStatus(Status s)
{
    if (s == m_status)
        return;
    m_status = s;
    emit statusChanged();
}

void AvatarImage::load()
{
    // Numbers this load so its callback can tell whether a newer one has started; the cache drops
    // callbacks only when the item is destroyed.
    const int request = ++m_request;
    show(QImage());
    if (m_source.isEmpty()) {
        setStatus(Null);
        return;
    }
    const QUrl url = safeImageUrl(m_source);
    if (url.isEmpty()) {
        setStatus(Error);
        return;
    }
    // Set before fetch, because a cached picture calls back inside it and its final status would
    // be overwritten.
    setStatus(Loading);
    QQmlEngine *engine = qmlEngine(this);
    PictureCache::instance()->fetch(url, engine ? engine->networkAccessManager() : nullptr, this,
                                    [this, request](const QImage &image) {
                                        if (request != m_request)
                                            return; // a newer source took over
                                        show(image);
                                        setStatus(image.isNull() ? Error : Ready);
                                    });
}

void AvatarImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    // In a 40x40 box a 200x100 picture becomes 40x20 at (0,10), while a 20x20 one keeps its size
    // at (10,10).
    QSizeF size = m_image.size();
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setClipPath(circle);
    painter->drawImage(target, m_image);
}
