/*
 * Backs the picture, video and file bubbles, their viewers and the message menu. Paths taken from
 * a message go through MessageFiles::usableFile() before they are shown, played or saved, and
 * pictures at web addresses are shown from HttpFileCache. Thumbnails are made by coroutines on the
 * one MessageMedia object, which keeps the work under way in m_making and the used-up retries in
 * m_remade; a finished one goes to patchContent(), which updates the open lists and the stored
 * row. install() has to run before showGallery() or playVideo(), since these open pages by the
 * names it registers.
 */
#include "conversations/MessageMedia_p.h"

#include "core/AppRouter.h"
#include "messaging/ChatLogic.h"
#include "conversations/Conversations.h"
#include "messaging/FileAction.h"
#include "core/Global.h"
#include "core/HttpFileCache.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/MediaBackend.h"
#include "messaging/MessageFiles.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "core/UI.h"
#include "conversations/VoiceController_p.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent>

namespace {

const QString kQml = QStringLiteral("qrc:/Kavrel/Conversations/");

QString jsonOf(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isCallRecord(const Message &message)
{
    return message.type == MessageType::voice_call || message.type == MessageType::video_call;
}

QString fileOf(const Message &message)
{
    return MessageFile::of(message).file;
}

class GstVideoStills : public VideoStills
{
public:
    QCoro::Task<bool> make(QString video, QString png, QSize fit) override
    {
        // The lambda and its future are named before the await: g++ 12 destroys a
        // capturing lambda written inside a co_await expression twice, which freed
        // these strings while they were still in use.
        const auto still = [video, png, fit] {
            // This runs on a thread of the global pool, so the strings are captured by value and
            // the calling thread stays free. Without a media backend the result is false.
            media::Backend *backend = media::backend();
            return backend && backend->writeVideoStill(video, png, fit);
        };
        QFuture<bool> made = QtConcurrent::run(still);
        co_return co_await made;
    }
};

VideoStills *&installedStills()
{
    static VideoStills *stills = nullptr;
    return stills;
}

QUrl localUrl(const QString &path)
{
    // A path that is no existing file gives an empty URL. The absolute form is used because a URL
    // made from a relative path would depend on the base it is resolved against.
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()) : QUrl();
}

} // namespace

VideoStills *VideoStills::get()
{
    static GstVideoStills real;
    return installedStills() ? installedStills() : &real;
}

void VideoStills::set(VideoStills *stills)
{
    installedStills() = stills;
}

// ---------------------------------------------------------------------------------

MessageMenu::Offers MessageMenu::offersFor(const Message &message, const ChatInfo::Fields &front)
{
    Offers o;
    // A call record offers none of the three, but entries() still lists "delete" and "multiple"
    // for it.
    if (isCallRecord(message))
        return o;
    o.canRecall = Conversations::canRecall(message, front);
    if (message.type == MessageType::image || message.type == MessageType::video || message.type == MessageType::file) {
        o.canForward = true;
        o.canSave = true;
    }
    return o;
}

QString MessageMenu::filePathOf(const Message &message)
{
    if (isCallRecord(message))
        return {};
    return MessageFiles::usableFile(message, fileOf(message));
}

QCoro::Task<QString> MessageMenu::folderPathOf(QString filePath)
{
    if (filePath.isEmpty())
        co_return QString();
    // A local path is its own answer if the file exists, whereas an address counts only once the
    // cache holds a copy that is really on disk.
    if (!MessageFiles::isWebAddress(filePath))
        co_return QFileInfo(filePath).isFile() ? filePath : QString();
    const QString cached = co_await Global::findImageCachePath(filePath);
    co_return !cached.isEmpty() && QFileInfo(cached).isFile() ? cached : QString();
}

QCoro::Task<QStringList> MessageMenu::entries(Message message, ChatInfo::Fields front)
{
    // A forwardable image with a local file and no recall right gives: forward, separator, save,
    // folder, separator, delete, multiple. If its file is an address not yet cached, only "folder"
    // drops out; if the path is not usable, "save" and both separators go too.
    const Offers offers = offersFor(message, front);
    const QString filePath = filePathOf(message);
    QStringList out;
    if (offers.canForward)
        out << QStringLiteral("forward");
    if (offers.canRecall)
        out << QStringLiteral("recall");
    if (offers.canSave && !filePath.isEmpty()) {
        out << QStringLiteral("separator") << QStringLiteral("save");
        if (!(co_await folderPathOf(filePath)).isEmpty())
            out << QStringLiteral("folder");
        out << QStringLiteral("separator");
    }
    out << QStringLiteral("delete") << QStringLiteral("multiple");
    co_return out;
}

QString MessageMenu::saveName(const Message &message)
{
    if (message.type != MessageType::file)
        return {};
    return MessageFile::of(message).name;
}

// ---------------------------------------------------------------------------------

MessageMedia *MessageMedia::instance()
{
    // The application owns the object and deletes it, after which the QPointer reads null instead
    // of dangling.
    static QPointer<MessageMedia> one;
    if (!one) {
        one = new MessageMedia(QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    }
    return one;
}

MessageMedia *MessageMedia::create(QQmlEngine *engine, QJSEngine *)
{
    // The engine waits in this list until lowerPictureLoaders() finds its loader thread. create()
    // can run once per engine, yet each one gets the same object.
    if (engine)
        instance()->m_pictureEngines.append(engine);
    return instance();
}

QThread *MessageMedia::pictureLoader(QQmlEngine *engine)
{
    // The reader is a class private to Qt Quick, so it is recognised by its class name among the
    // engine's direct children.
    for (QThread *thread : engine->findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        if (thread->inherits("QQuickPixmapReader"))
            return thread;
    return nullptr;
}

void MessageMedia::lowerPictureLoaders()
{
    // Each engine decodes the pictures its views load in the background (bubbles, avatars)
    // on one thread, which Qt makes with the first of them. At the idle priority it leaves
    // the cores to the frames a scroll draws while it decodes the pictures coming into
    // view; it still gets a small share when they are busy.
    for (auto it = m_pictureEngines.begin(); it != m_pictureEngines.end();) {
        QThread *loader = *it ? pictureLoader(*it) : nullptr;
        if (loader)
            loader->setPriority(QThread::IdlePriority);
        // Engines that are gone or already dealt with leave the list. One whose loader does not
        // exist yet stays for the next call.
        if (!*it || loader)
            it = m_pictureEngines.erase(it);
        else
            ++it;
    }
}

void MessageMedia::install()
{
    ChatLogic::hooks().stopVoice = [] {
        if (VoiceController *voice = VoiceController::existing())
            voice->stop();
    };
    const QUrl gallery(kQml + QStringLiteral("VymImageGallery.qml"));
    AppRouter::registerPage(QStringLiteral("VymImageGallery"), gallery);
    // The profile page opens its avatar under this name, with the gallery's properties.
    AppRouter::registerPage(QStringLiteral("ChatImagePreview"), gallery);
    AppRouter::registerPage(QStringLiteral("ChatVideoPlayer"), QUrl(kQml + QStringLiteral("ChatVideoPlayer.qml")));
}

QJsonObject MessageMedia::content(const Message &message)
{
    if (Message::hasBody(message.type))
        return message.body;
    // A text type whose content still holds an object (a pill, an unknown type).
    return QJsonDocument::fromJson(message.content.toUtf8()).object();
}

double MessageMedia::uploadProgress(const QJsonObject &content)
{
    return MessageFile::fromJson(content).uploadProgress();
}

QString MessageMedia::formatDuration(const QVariant &seconds)
{
    if (!seconds.isValid() || seconds.isNull())
        return {};
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    if (!ok)
        return {};
    // The fraction is cut off and negatives become 0, so 75.9 gives "01:15", -3 gives "00:00" and
    // 3725 gives "62:05".
    const qint64 whole = std::max<qint64>(0, qint64(value));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QUrl MessageMedia::imageUrl(const Message &message, const QString &path)
{
    // A loader thread appears only after its engine has begun loading pictures, so the search is
    // repeated with each request until the list is empty.
    instance()->lowerPictureLoaders();
    const QString usable = MessageFiles::usableFile(message, path);
    if (usable.isEmpty())
        return {};
    if (MessageFiles::isWebAddress(usable))
        return HttpFileCache::instance()->cachedUrl(usable);
    return localUrl(usable);
}

QUrl MessageMedia::viewerUrl(const QString &path)
{
    if (path.isEmpty() || MessageFiles::isNetworkPath(path))
        return {};
    if (MessageFiles::isWebAddress(path))
        return HttpFileCache::instance()->cachedUrl(path.trimmed());
    // Any other scheme is refused, because what remains is treated as a plain file path.
    if (path.contains(QLatin1String("://")))
        return {};
    return localUrl(path);
}

bool MessageMedia::isWebAddress(const QString &text)
{
    return MessageFiles::isWebAddress(text);
}

QString MessageMedia::thumbnailPathFor(const QString &uuid)
{
    if (uuid.isEmpty())
        return {};
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("Thumbs"));
    QDir().mkpath(folder);
    if (!MessageFiles::isInCache(folder))
        return {};
    // The hash turns whatever the uuid contains into 40 hex digits, so it cannot add separators to
    // the path. The same uuid gives the same name each time, which lets makeThumbnail() find an
    // earlier picture.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uuid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

QCoro::Task<bool> MessageMedia::patchContent(QString uuid, QJsonObject set)
{
    // The open lists first: each keeps what it has and takes the new keys.
    for (const ChatLogic::ChatCacheData &page : ChatLogic::chatPageList()) {
        MessageListModel *list = ChatLogic::getMessageList(page.uuid);
        // A page without a list, or whose list lacks the message, is passed over. There is no
        // await in this loop, so the row number is still valid when it is used.
        const int row = list ? list->indexOf(uuid) : -1;
        if (row < 0)
            continue;
        QJsonObject content = MessageMedia::content(list->get(row));
        for (auto it = set.constBegin(); it != set.constEnd(); ++it)
            content.insert(it.key(), it.value());
        list->setContent(uuid, jsonOf(content));
    }
    // The open lists have been given the change by now; the returned value comes from the stored
    // row alone.
    co_return co_await ImMessageAction::patchMessageContent(uuid, set);
}

QCoro::Task<QString> MessageMedia::makeThumbnail(Message message, bool remake)
{
    const QString uuid = message.uuid;
    const Session::Guard guard;
    // An entry of an ended session is left over from work that was cut off, not running work.
    if (uuid.isEmpty() || (m_making.contains(uuid) && m_making.value(uuid) == guard.at()))
        co_return QString();
    // One remake per message: a picture that still cannot be shown could otherwise be requested
    // and made again in a loop.
    if (remake && m_remade.contains(uuid))
        co_return QString();
    const QString file = fileOf(message);
    const QString target = thumbnailPathFor(uuid);
    const QString usable = MessageFiles::usableFile(message, file);
    if (target.isEmpty() || usable.isEmpty()) {
        // A message without a file has nothing to show; one naming a path it may not use is noted.
        if (!file.isEmpty())
            qCWarning(lcConv).noquote() << "no video thumbnail for" << MessageFiles::forLog(file);
        co_return QString();
    }
    QPointer<MessageMedia> self(this);
    // Set only after the early returns above, so that each entry has a scope guard to remove it.
    m_making.insert(uuid, guard.at());
    // However the work ends, it no longer blocks the next request.
    const auto release = qScopeGuard([&] {
        // The session is compared too, since a later session may have put its own entry under this
        // uuid and that one has to stay.
        if (self && m_making.contains(uuid) && m_making.value(uuid) == guard.at())
            m_making.remove(uuid);
    });
    bool ok = false;
    // A thumbnail already made for this message (another view of it) is taken as it is.
    if (!remake && QFileInfo(target).isFile() && !QImage(target).isNull()) {
        // QImage is null for a file that does not decode, so a damaged PNG goes to the other
        // branch and is made anew.
        ok = true;
    } else {
        QString source = usable;
        if (MessageFiles::isWebAddress(usable))
            source = co_await HttpFileCache::instance()->fetch(usable);
        // During the await the object may have been destroyed or the session ended, so both are
        // checked before going on.
        if (!self || !guard.alive())
            co_return QString();
        if (!source.isEmpty() && QFileInfo(source).isFile())
            ok = co_await VideoStills::get()->make(source, target, QSize(600, 600));
    }
    if (!self || !guard.alive())
        co_return QString();
    // A remake cut off by the session's end was not a try.
    if (remake)
        m_remade.insert(uuid);
    // A failed remake has been counted in m_remade by now, so it is not tried again either.
    if (!ok) {
        qCWarning(lcConv).noquote() << "making a video thumbnail failed:" << MessageFiles::forLog(file);
        co_return QString();
    }
    const QJsonObject set{{QStringLiteral("thumb_file"), target}};
    co_await patchContent(uuid, set);
    co_return target;
}

void MessageMedia::requestThumbnail(const Message &message, bool remake)
{
    const QString uuid = message.uuid;
    QPointer<MessageMedia> self(this);
    QCoro::connect(makeThumbnail(message, remake), this, [self, uuid](const QString &path) {
        if (!self)
            return;
        // An empty path also comes back when the same thumbnail is already being made or the
        // remake is used up, so the failure signal does not prove that decoding failed.
        if (path.isEmpty())
            emit self->thumbnailFailed(uuid);
        else
            emit self->thumbnailReady(uuid, path);
    });
}

QCoro::Task<MessageMedia::Gallery> MessageMedia::galleryOf(Message message, bool single)
{
    const QString pressed = MessageFiles::usableFile(message, fileOf(message));
    // The pressed picture alone is the answer for a single view, and the fallback when the query
    // throws or yields no usable file.
    Gallery alone;
    if (!pressed.isEmpty())
        alone.files = QStringList{pressed};
    if (single)
        co_return alone;
    QList<Message> rows;
    try {
        const QVariantMap named{{QStringLiteral("user_id"), message.userId},
                                {QStringLiteral("group_id"), message.groupId}};
        const Conversation chat = Conversation::named(named);
        const QList<MessageType::Value> types{MessageType::image};
        rows = co_await ImMessageAction::queryMessageFileList(chat, types);
    } catch (const std::exception &e) {
        qCWarning(lcConv).noquote() << "reading the chat's images failed:" << e.what();
        co_return alone;
    }
    Gallery gallery;
    for (const Message &row : std::as_const(rows)) {
        const MessageFile file = MessageFile::of(row);
        if (row.body.isEmpty() || !file.hasFile) {
            qCInfo(lcConv) << "skipping an image row whose content does not read";
            continue;
        }
        // A received row naming a path outside the cache is left out.
        const QString usable = MessageFiles::usableFile(row, file.file);
        if (usable.isEmpty())
            continue;
        // The index is the number of files kept so far, so skipped rows do not shift it: with rows
        // 10, 11 and 12, where 11 is unusable, pressing 12 gives index 1. A message id of 0
        // matches nothing and leaves the index at 0.
        if (message.id != 0 && row.id == message.id)
            gallery.index = int(gallery.files.size());
        gallery.files << usable;
    }
    if (gallery.files.isEmpty())
        co_return alone;
    co_return gallery;
}

void MessageMedia::showGallery(const Message &message, bool single)
{
    QCoro::connect(galleryOf(message, single), this, [](const Gallery &gallery) {
        if (gallery.files.isEmpty()) {
            UI::showToast(lg(QStringLiteral("Fail to open file")));
            return;
        }
        // The gallery page's properties.
        UI::fullScreenPopup(QStringLiteral("VymImageGallery"),
                            {{QStringLiteral("files"), gallery.files}, {QStringLiteral("index"), gallery.index}});
    });
}

void MessageMedia::playVideo(const Message &message)
{
    const QString usable = MessageFiles::usableFile(message, fileOf(message));
    if (usable.isEmpty()) {
        UI::showToast(lg(QStringLiteral("Fail to open file")));
        return;
    }
    UI::fullScreenPopup(QStringLiteral("ChatVideoPlayer"), {{QStringLiteral("file"), usable}});
}

QCoro::QmlTask MessageMedia::videoSource(const QString &file)
{
    return [](QString f) -> QCoro::Task<QUrl> {
        // Unlike viewerUrl(), which takes what the cache offers at the moment, this waits for the
        // fetch so that the player gets a local file.
        if (MessageFiles::isWebAddress(f)) {
            const QString local = co_await HttpFileCache::instance()->fetch(f.trimmed());
            co_return local.isEmpty() ? QUrl() : localUrl(local);
        }
        co_return viewerUrl(f);
    }(file);
}

QCoro::QmlTask MessageMedia::menuEntries(const Message &message)
{
    return [](Message m) -> QCoro::Task<QStringList> {
        const ChatInfo::Fields front = ChatLogic::getLastChatFields();
        co_return co_await MessageMenu::entries(m, front);
    }(message);
}

void MessageMedia::runMenuEntry(const QString &entry, const Message &message)
{
    // The confirmations below answer later, when the message reference may no longer be valid, so
    // they capture copies of the strings they need.
    const QString uuid = message.uuid;
    const QString filePath = MessageMenu::filePathOf(message);
    // An id without a branch here, such as "multiple", does nothing.
    if (entry == QLatin1String("forward")) {
        core::logged(ImMessageAction::forward(message), lcConv(), "forwarding");
    } else if (entry == QLatin1String("recall")) {
        const QString groupId = message.groupId;
        const QString userId = message.userId;
        UI::confirm(lg(QStringLiteral("Are you sure to recall this message?")), [uuid, groupId, userId] {
            // The context is the application, so handling the recall's result is not tied to this
            // object's lifetime.
            QCoro::connect(ImMessageAction::reCallMessage(uuid, groupId, userId), qApp, [](bool) {});
        });
    } else if (entry == QLatin1String("save")) {
        if (!filePath.isEmpty())
            core::logged(FileAction::save(filePath, MessageMenu::saveName(message), message), lcConv(),
                         "saving");
    } else if (entry == QLatin1String("folder")) {
        QCoro::connect(MessageMenu::folderPathOf(filePath), this, [](const QString &path) {
            if (!path.isEmpty())
                Global::showFileInDir(path);
        });
    } else if (entry == QLatin1String("delete")) {
        // The file goes with the message only when it is the cache's and no other message uses it.
        UI::confirm(lg(QStringLiteral("Do you want to delete this message?")), [uuid, filePath] {
            // filePath is empty for a call record or an unusable path, and the deletion is
            // requested all the same.
            core::logged(ImMessageAction::deleteMessage(uuid, true, filePath), lcConv(), "deleting a message");
        });
    }
}
