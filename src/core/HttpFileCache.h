#pragma once

#include <QHash>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <memory>

class QQmlEngine;
class QJSEngine;

// A plain-file cache of http(s) addresses: one file per address in folder(), named
// by the SHA-256 of the address (plus the address's extension, when it has a short
// alphanumeric one). A file appears only once its download is complete.
class HttpFileCache : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static HttpFileCache *instance();
    static HttpFileCache *create(QQmlEngine *, QJSEngine *);

    // Default: "http_cache" in the application's cache folder.
    QString folder() const;
    void setFolder(const QString &folder);

    // The file name an address is kept under.
    static QString fileNameOf(const QString &address);
    // Where the copy of an address is (or would be) kept.
    QString pathFor(const QString &address) const;
    // The local copy, or "" when the cache holds none.
    Q_INVOKABLE QString cachedPath(const QString &address) const;
    // The local copy as a file URL, or an empty URL.
    Q_INVOKABLE QUrl cachedUrl(const QString &address) const;

    // The local copy, downloading it first when needed; "" when that fails or the
    // address is not http(s). Concurrent fetches of one address share one download.
    QCoro::Task<QString> fetch(QString address);
    // QML: starts a fetch; `cached` reports the result.
    Q_INVOKABLE void prefetch(const QString &address);

    // Deletes every cached file.
    Q_INVOKABLE void clear();

    // "image://httpcache/<percent-encoded address>" loads through the cache once the
    // engine has this provider under that name.
    static constexpr const char *kProviderName = "httpcache";
    static void installImageProvider(QQmlEngine *engine);

signals:
    // localUrl is empty when the fetch failed.
    void cached(const QString &address, const QUrl &localUrl);

private:
    explicit HttpFileCache(QObject *parent = nullptr);
    class Pending;
    QString m_folder;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
};

// Serves "image://httpcache/..." from the cache, downloading on first use.
class HttpCacheImageProvider : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};
