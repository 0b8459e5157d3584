#pragma once

#include "messaging/ChatInfo.h"
#include "messaging/db/Records.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QThread>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

class QQmlEngine;
class QJSEngine;

// Writes a still of a video as a PNG, behind an interface so tests can count and answer it.
class VideoStills
{
public:
    virtual ~VideoStills() = default;
    // The first frame of `video`, scaled to fit `fit`, written to `png`; false on failure.
    // Runs off the UI thread.
    virtual QCoro::Task<bool> make(QString video, QString png, QSize fit) = 0;

    // Never null; set(nullptr) restores the GStreamer one. No ownership is taken.
    static VideoStills *get();
    static void set(VideoStills *stills);
};

// The message menu of image, video, file, voice and call-record bubbles.
class MessageMenu
{
public:
    struct Offers
    {
        bool canForward = false;
        bool canRecall = false;
        bool canSave = false;
    };
    // What a bubble of that message offers (its type, and the recall rights in that chat).
    static Offers offersFor(const Message &message, const ChatInfo::Fields &front);
    // The file the menu acts on: the content's "file" as it may be used on this machine
    // (a received local or network path gives nothing); none for call records.
    static QString filePathOf(const Message &message);
    // The path "Open the folder..." shows: the local file, else the cache's copy of the
    // address; empty when neither exists.
    static QCoro::Task<QString> folderPathOf(QString filePath);
    // The entries in order: "forward", "recall", "separator", "save", "folder",
    // "separator", "delete", "multiple".
    static QCoro::Task<QStringList> entries(Message message, ChatInfo::Fields front);
    // "Save" proposes the content's "name" for a file message, nothing otherwise.
    static QString saveName(const Message &message);
};

// What the image, video, file and voice bubbles and the viewers ask of C++.
class MessageMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static MessageMedia *instance();
    static MessageMedia *create(QQmlEngine *, QJSEngine *);
    // The viewers under their page names; voice playback stops with the last chat page.
    static void install();

    // The message's JSON content (an empty object when it holds none).
    Q_INVOKABLE static QJsonObject content(const Message &message);
    // "send" / "total" when both are there and the total is above 0, else 0.
    Q_INVOKABLE static double uploadProgress(const QJsonObject &content);
    // Whole seconds as "mm:ss" (minutes not limited to 59); empty for no time.
    Q_INVOKABLE static QString formatDuration(const QVariant &seconds);
    // The local file a bubble shows for a path of that message (views load it
    // asynchronously, at their size): an address's copy in the file cache, else empty
    // (the view fetches it first); empty when the path may not be shown (a received local
    // or network path) or is gone.
    Q_INVOKABLE static QUrl imageUrl(const Message &message, const QString &path);
    // The same for a viewer's path or address, already let through by its caller (never a
    // network path).
    Q_INVOKABLE static QUrl viewerUrl(const QString &path);
    Q_INVOKABLE static bool isWebAddress(const QString &text);

    // "<cache>/Thumbs/<sha-1 of the message uuid>.png"; empty when that would leave the cache.
    static QString thumbnailPathFor(const QString &uuid);
    // Makes the video message's thumbnail and stores it as "thumb_file". `remake`: the
    // stored one could not be shown, which makes it again once per message at most.
    // Empty when none was made.
    QCoro::Task<QString> makeThumbnail(Message message, bool remake);
    Q_INVOKABLE void requestThumbnail(const Message &message, bool remake);

    // The chat's image files and the pressed one's place; only the pressed one when single.
    struct Gallery
    {
        QStringList files;
        int index = 0;
    };
    static QCoro::Task<Gallery> galleryOf(Message message, bool single);
    Q_INVOKABLE void showGallery(const Message &message, bool single);
    // Plays a video message full screen.
    Q_INVOKABLE void playVideo(const Message &message);
    // The local file a video viewer plays for a path or address (an address through the
    // file cache); completes with a file URL, or an empty one.
    Q_INVOKABLE QCoro::QmlTask videoSource(const QString &file);

    // The message menu (entry ids, see MessageMenu) and running one entry.
    Q_INVOKABLE QCoro::QmlTask menuEntries(const Message &message);
    Q_INVOKABLE void runMenuEntry(const QString &entry, const Message &message);

    // The thread on which the engine decodes the pictures its views load in the background,
    // once Qt has made it (with the first of them); null before.
    static QThread *pictureLoader(QQmlEngine *engine);

    // Sets single keys of the message's content in the row and in the open lists.
    static QCoro::Task<bool> patchContent(QString uuid, QJsonObject set);

signals:
    void thumbnailReady(const QString &uuid, const QString &path);
    void thumbnailFailed(const QString &uuid);

private:
    explicit MessageMedia(QObject *parent = nullptr) : QObject(parent) {}
    // The engines whose picture loading thread has not been lowered yet.
    void lowerPictureLoaders();
    QList<QPointer<QQmlEngine>> m_pictureEngines;
    // The messages whose thumbnail is being made, with the session that started the work.
    QHash<QString, quint64> m_making;
    QSet<QString> m_remade;
};
