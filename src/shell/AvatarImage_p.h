#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QNetworkAccessManager;

// Decoded pictures shared by every avatar; one download or file read per address at a time.
class PictureCache : public QObject
{
    Q_OBJECT

public:
    static PictureCache *instance();

    // Calls done with the picture, or a null image when it cannot be had; at once when cached.
    // Nothing is called once `context` is gone.
    void fetch(const QUrl &url, QNetworkAccessManager *nam, QObject *context, std::function<void(const QImage &)> done);

    static constexpr qint64 maxBytes = 8 * 1024 * 1024;
    static constexpr int maxSide = 512; // larger pictures are decoded scaled down

private:
    explicit PictureCache(QObject *parent = nullptr);
    void finish(const QUrl &url, const QImage &image);
    void decode(const QUrl &url, const QByteArray &bytes);

    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(const QImage &)> done;
    };
    QCache<QUrl, QImage> m_cache;
    QHash<QUrl, QList<Waiter>> m_waiting;
};

// The picture part of an avatar: the address's picture scaled down to fit (never enlarged,
// never cropped), centred and clipped to a circle. Only http(s) addresses and bundled
// assets load; `status` tells whether the letter avatar beneath must show.
class AvatarImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit AvatarImage(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &s);
    Status status() const { return m_status; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void show(const QImage &image);
    void setStatus(Status s);

    QString m_source;
    QImage m_image;
    Status m_status = Null;
    int m_request = 0;
};
