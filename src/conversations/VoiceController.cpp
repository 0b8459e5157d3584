/*
 * Plays voice notes one at a time, fetches their files and goes on to the next unread note when
 * one ends. m_uuid names the current note and m_playing says whether it is meant to sound;
 * setCurrent changes both, and player signals are passed on under that uuid. The sound comes from
 * the media library's player unless another AudioPlayer has been set. Separately, fetch finds or
 * downloads a note's file and records its path in the message, and prepare reports that path
 * through ready.
 */
#include "conversations/VoiceController_p.h"

#include "messaging/ChatLogic.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/MediaBackend.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/MessageFiles.h"
#include "core/Request.h"
#include "core/Session.h"
#include "core/UI.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QUrl>

#include <cmath>

namespace {

// The media library's player, made at the first note played.
class MediaAudioPlayer : public AudioPlayer
{
public:
    explicit MediaAudioPlayer(QObject *parent) : AudioPlayer(parent) {}
    void play(const QString &path) override
    {
        if (!ensure()) {
            emit failed(QStringLiteral("no media library"));
            return;
        }
        m_player->stop();
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }
    // Until the first note has made a player, this and the calls below do nothing, the duration is
    // 0 and the state is Stopped.
    void pause() override
    {
        if (m_player)
            m_player->pause();
    }
    void resume() override
    {
        if (m_player)
            m_player->play();
    }
    void stop() override
    {
        if (m_player)
            m_player->stop();
    }
    void seek(qint64 ms) override
    {
        if (m_player)
            m_player->setPosition(ms);
    }
    qint64 duration() const override { return m_player ? m_player->duration() : 0; }
    State state() const override
    {
        switch (m_player ? m_player->state() : media::Player::State::Stopped) {
        case media::Player::State::Playing:
            return State::Playing;
        case media::Player::State::Paused:
            return State::Paused;
        default:
            return State::Stopped;
        }
    }

private:
    bool ensure()
    {
        if (m_player)
            return true;
        media::Backend *backend = media::backend();
        // Nothing is remembered about a missing backend, so the next play asks again.
        if (!backend)
            return false;
        m_player = backend->makePlayer();
        // The player calls back on this thread; this object owns it, so it never
        // calls back into a gone object.
        m_player->setListener({
            [this](media::Player::State s) {
                emit stateChanged(s == media::Player::State::Playing  ? State::Playing
                                  : s == media::Player::State::Paused ? State::Paused
                                                                      : State::Stopped);
            },
            [this](qint64 ms) { emit positionChanged(ms); },
            [this] { emit finished(); },
            [this](const QString &error) { emit failed(error); },
        });
        return true;
    }

    std::unique_ptr<media::Player> m_player;
};

QString jsonOf(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

VoiceController::VoiceController(QObject *parent) : QObject(parent)
{
    // Defaults for normal running; setMessageSource and setReadMarker replace them.
    m_source = [] { return ChatLogic::getLastChatMessageList(); };
    m_readMarker = [](const Message &message) {
        // Started and left to run: playback does not wait for the read mark.
        QCoro::connect(ImMessageAction::sendReadMsg(message), qApp, [] {});
    };
    // Without a GUI application the cast gives null and application states are not followed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &VoiceController::onApplicationStateChanged);
    // Makes the wrapper and connects its signals; the media player itself still waits for the
    // first note.
    setPlayer(nullptr);
}

namespace {
QPointer<VoiceController> &theOne()
{
    // The controller is a child of the application and is deleted with it. The QPointer then turns
    // null, so existing() does not return a dead object.
    static QPointer<VoiceController> one;
    return one;
}
} // namespace

VoiceController *VoiceController::existing()
{
    return theOne();
}

VoiceController *VoiceController::instance()
{
    QPointer<VoiceController> &one = theOne();
    if (!one) {
        one = new VoiceController(QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    }
    return one;
}

VoiceController *VoiceController::create(QQmlEngine *, QJSEngine *)
{
    return instance();
}

AudioPlayer *VoiceController::player() const
{
    return m_fake ? m_fake.data() : m_real;
}

void VoiceController::setPlayer(AudioPlayer *p)
{
    // Disconnected before the old player is stopped, so its last "stopped" does not reach the
    // listeners.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // Null on the first call, which comes from the constructor.
    if (player())
        player()->stop();
    m_fake = p;
    // Made once and kept while another player stands in; passing null goes back to it.
    if (!p && !m_real)
        m_real = new MediaAudioPlayer(this);
    AudioPlayer *now = player();
    m_connections << connect(now, &AudioPlayer::stateChanged, this, [this](AudioPlayer::State s) {
        // With no current note there is no uuid to report under, so the signal is dropped.
        if (m_uuid.isEmpty())
            return;
        emit playerStateChanged(m_uuid, s == AudioPlayer::State::Playing  ? QStringLiteral("playing")
                                        : s == AudioPlayer::State::Paused ? QStringLiteral("paused")
                                                                          : QStringLiteral("stopped"));
    });
    m_connections << connect(now, &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        if (!m_uuid.isEmpty())
            emit positionChanged(m_uuid, ms);
    });
    m_connections << connect(now, &AudioPlayer::finished, this, &VoiceController::onFinished);
    m_connections << connect(now, &AudioPlayer::failed, this, [this](const QString &error) {
        qCWarning(lcVoice).noquote() << "voice playback failed:" << error;
        if (!m_uuid.isEmpty())
            emit playerStateChanged(m_uuid, QStringLiteral("stopped"));
        // The uuid stays but the flag is cleared, so coming back to the window does not start the
        // failed note again.
        setCurrent(m_uuid, false);
        UI::showToast(lg(QStringLiteral("Voice playback failed")));
    });
    setCurrent({}, false);
}

void VoiceController::setMessageSource(std::function<QList<Message>()> source)
{
    m_source = std::move(source);
}

void VoiceController::setReadMarker(std::function<void(const Message &)> marker)
{
    m_readMarker = std::move(marker);
}

void VoiceController::setCurrent(const QString &uuid, bool playing)
{
    if (uuid == m_uuid && playing == m_playing)
        return;
    m_uuid = uuid;
    m_playing = playing;
    emit currentChanged();
}

void VoiceController::play(const QString &uuid, const QString &file)
{
    // Only a local copy in the cache or the user's own file; never an address or a share.
    if (file.isEmpty() || MessageFiles::isWebAddress(file) || MessageFiles::isNetworkPath(file)
        || !QFileInfo(file).isFile()) {
        UI::showToast(lg(QStringLiteral("Voice playback failed")));
        return;
    }
    // The replaced note is reported as stopped here, because after setCurrent the player's signals
    // go out under the new uuid. Playing the same note again needs no such report.
    if (!m_uuid.isEmpty() && m_uuid != uuid)
        emit playerStateChanged(m_uuid, QStringLiteral("stopped"));
    // Must come before the player starts: a player can fail inside play(), as ours does without a
    // media library, and the handler names the note by m_uuid.
    setCurrent(uuid, true);
    player()->play(file);
}

void VoiceController::pause()
{
    player()->pause();
    setCurrent(m_uuid, false);
}

void VoiceController::resume()
{
    if (m_uuid.isEmpty())
        return;
    setCurrent(m_uuid, true);
    player()->resume();
}

void VoiceController::stop()
{
    player()->stop();
    setCurrent({}, false);
}

void VoiceController::seekSeconds(int seconds)
{
    // Widened before multiplying, so a large number of seconds cannot overflow int.
    player()->seek(qint64(seconds) * 1000);
    // Seeking also starts a paused note; with no current note this does nothing.
    resume();
}

qint64 VoiceController::getDuration() const
{
    // A player may report a negative duration; callers get 0 instead.
    return std::max<qint64>(0, player()->duration());
}

void VoiceController::onFinished()
{
    if (!m_uuid.isEmpty())
        emit playerStateChanged(m_uuid, QStringLiteral("stopped"));
    // Keeps the uuid, since playNext finds its place in the list by it.
    setCurrent(m_uuid, false);
    playNext();
}

// Looks for the next note after the one that ended. If the source gives D, C, B, A and A has
// ended, the scan goes B, C, D: a text in B is passed over, and an unread received note in C is
// played.
void VoiceController::playNext()
{
    QList<Message> list = m_source ? m_source() : QList<Message>();
    std::reverse(list.begin(), list.end()); // oldest first
    int at = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).uuid == m_uuid) {
            at = i;
            break;
        }
    }
    // The ended note is not in the list, for instance because another chat is now open, so there
    // is no place to go on from.
    if (at < 0)
        return;
    for (int i = at + 1; i < list.size(); ++i) {
        // Refers into the local copy of the list, so it stays valid even if playing or marking the
        // note changes the source.
        const Message &m = list.at(i);
        // Only received notes count: the user's own messages have no sender id.
        if (m.type != MessageType::sound || m.status != MessageStatus::unread || m.sendUserId.isEmpty())
            continue;
        const QString file = MessageFiles::usableFile(m, MessageFile::of(m).file);
        if (file.isEmpty() || MessageFiles::isWebAddress(file))
            return; // not downloaded yet: auto-play stops here
        play(m.uuid, file);
        if (m_readMarker)
            m_readMarker(m);
        return;
    }
}

void VoiceController::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        // The flag stays: it says whether to go on when the window comes back.
        if (player()->state() == AudioPlayer::State::Playing)
            player()->pause();
        return;
    }
    // A note the user paused has the flag cleared and stays paused; only one paused by leaving the
    // window goes on.
    if (m_playing && player()->state() == AudioPlayer::State::Paused)
        player()->resume();
}

// Gives the path of a local copy, downloading it if needed, or an empty string when there is none
// to give. The message is taken by value because the coroutine outlives the call.
QCoro::Task<QString> VoiceController::fetch(Message message)
{
    const QString uuid = message.uuid;
    QJsonObject content = message.body;
    const MessageFile carried = MessageFile::fromJson(content);
    // These references point into `carried`, which stays in the coroutine's frame across the
    // awaits.
    const QString &file = carried.file;
    const QString &fileUrl = carried.fileUrl;
    QString address;
    // An address in `file` comes first, then a local copy named by `file`, and `fileUrl` only when
    // that copy cannot be used.
    if (MessageFiles::isWebAddress(file)) {
        address = file;
    } else {
        const QString local = MessageFiles::usableFile(message, file);
        // A copy already at hand is returned at once and the message is left unchanged.
        if (!local.isEmpty() && QFileInfo(local).isFile())
            co_return local;
        if (MessageFiles::isWebAddress(fileUrl))
            address = fileUrl;
    }
    if (address.isEmpty())
        co_return QString();
    const QString target = MessageFiles::voicePathFor(address);
    // While the same address is being downloaded a second call gets an empty string; it does not
    // wait for the first.
    if (target.isEmpty() || m_fetching.contains(address) || Request::isDownloading(address))
        co_return QString();
    // Downloaded once: a second bubble of the same address finds the file.
    if (!QFileInfo(target).isFile()) {
        // Taken before the first await, so it stands for the session in which the fetch began.
        const Session::Guard guard;
        // The controller may be deleted during an await, so members are reached through this
        // pointer afterwards.
        QPointer<VoiceController> self(this);
        // Entered before the first await; a second call meanwhile would otherwise pass the check
        // above.
        m_fetching.insert(address);
        qCInfo(lcVoice).noquote() << "voice download started" << MessageFiles::forLog(address);
        try {
            if (!co_await Global::isNetworkFileExists(address)) {
                if (self)
                    self->m_fetching.remove(address);
                co_return QString();
            }
            // A note of a session that ended meanwhile stays out of the cache. The check
            // is named before the await (g++ 12 destroys a capturing lambda inside a
            // co_await expression twice).
            std::function<bool()> stillWanted = [guard] { return guard.alive(); };
            co_await Request::download(address, target, {}, std::move(stillWanted));
        } catch (const std::exception &e) {
            qCWarning(lcVoice).noquote() << "voice download failed" << MessageFiles::forLog(address) << e.what();
            if (self)
                self->m_fetching.remove(address);
            co_return QString();
        }
        if (!self || !guard.alive())
            co_return QString();
        m_fetching.remove(address);
        // A download that returns without an exception is not yet taken as a file: the message
        // changes only after this check.
        if (!MessageFiles::isInCache(target))
            co_return QString();
        qCInfo(lcVoice).noquote() << "voice download finished";
    }
    // The content's JSON: the downloaded copy, and the address it came from when the
    // message named none.
    QJsonObject values{{QStringLiteral("file"), target}};
    // Here the address came from `file`, which is about to be overwritten. Moving it to "file_url"
    // lets a later fetch download the note again if the local copy has gone.
    if (fileUrl.isEmpty())
        values.insert(QStringLiteral("file_url"), file);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        content.insert(it.key(), it.value());
    // This call gets the whole content with the new values merged in, the patch below only the
    // changed keys.
    ChatLogic::updateMessageByUUID(uuid, MessageChange{.content = jsonOf(content)});
    co_await ImMessageAction::patchMessageContent(uuid, values);
    co_return target;
}

// Emits ready only when there is a file; a failed or already running fetch is not reported to the
// caller.
void VoiceController::prepare(const Message &message)
{
    const QString uuid = message.uuid;
    QPointer<VoiceController> self(this);
    QCoro::connect(fetch(message), this, [self, uuid](const QString &file) {
        if (self && !file.isEmpty())
            emit self->ready(uuid, file);
    });
}

void VoiceController::storeWaveform(const QString &uuid, const QVariantList &values)
{
    // Patches just this one key of the content and ignores the result.
    QCoro::connect(ImMessageAction::patchMessageContent(uuid, {{QStringLiteral("waveform_data"), QJsonArray::fromVariantList(values)}}), this,
                   [](bool) {});
}

// Rounds up, so a note of 0.4 seconds shows "00:01" and 59.2 shows "01:00". Negative lengths show
// "00:00", and minutes do not roll over into hours: 3600 gives "60:00".
QString VoiceController::formatLength(double seconds)
{
    const qint64 whole = qint64(std::ceil(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
